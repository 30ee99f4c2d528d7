// Which process made the token's latest key agreement here.
//
// Over a pipe, whose handle outlives the token in its port, a token that was unplugged and plugged
// in again refuses this process's key, and so does one that another process has agreed a key with
// since. The first may have been written on another computer, where the files that the processes
// here serve from their objects may have been rewritten at their lengths; and another process's
// agreement may have followed a replug too.
#pragma once

#include "device/token_device.h"

namespace Zemba {

// Runs under the guard, right after the directory was selected. When this process has just agreed
// a key with the token, and either the token dropped its key by itself or, over a pipe or a
// connection that the last call closed, another process had agreed one since, it reads the
// directory once, where the area records what it was.
// A directory that has changed since resets the area as for a token that may have changed: every
// process then reloads what it knows of the token, whose information is read again.
void RecordAgreement(CTokenDevice& device);

}  // namespace Zemba
