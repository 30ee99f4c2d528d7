// Which process made the token's latest key agreement here.
//
// Over a pipe, whose handle outlives the token in its port, a token that was unplugged and plugged
// in again refuses this process's key, and so does one that another process has agreed a key with
// since. Only the first may have been written on another computer, where the files that this
// process serves from its objects may have been rewritten at their lengths.
#pragma once

#include "device/token_device.h"

namespace Zemba {

// Runs under the guard, right after the directory was selected. It costs one reading of the
// directory when the token dropped this process's key by itself, and none otherwise. A directory
// that has changed since resets the area as for a token that may have changed: every process then
// reloads what it knows of the token, whose information is read again.
void RecordAgreement(CTokenDevice& device);

}  // namespace Zemba
