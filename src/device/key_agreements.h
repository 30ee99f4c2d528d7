// Which process made the token's latest key agreement here.
//
// Over a pipe, whose handle outlives the token in its port, a token that was unplugged and plugged
// in again refuses this process's key, and so does one that another process has agreed a key with
// since. Only the first may have been written on another computer, where the files that this
// process serves from its objects may have been rewritten at their lengths.
#pragma once

#include "device/token_device.h"

namespace Zemba {

enum class AgreementSeen {
  kNone,              // the key stands, or another process here replaced it
  kWrittenWhileAway,  // the token dropped the key by itself, and its directory has changed since
};

// Runs under the guard after each command's preparation. It costs one reading of the directory when
// the token dropped the key by itself, and none otherwise. For kWrittenWhileAway the area has been
// reset as for a token that may have changed, and the caller reads the token's information again.
AgreementSeen RecordAgreement(CTokenDevice& device);

}  // namespace Zemba
