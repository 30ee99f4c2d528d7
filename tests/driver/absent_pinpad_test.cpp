// This program lies in a folder without the PIN-pad module.
#include "driver/pinpad.h"
#include "tests/driver/rig.h"

namespace test {
namespace {

TEST(Pinpad, EveryFlowFailsAndReleasesTheTokenWithoutTheModule) {
  const Script wait = {{"FD 09 1B 00 00", "9000"}};
  RunCases({
      {"entry",
       [](Rig& rig) { return PinpadEnterPin(rig.ctx, kEnterCurrentPin); },
       {{"00 22 01 00 01 00", "9000"}, {"00 22 03 00 01 00", "9000"}},
       kErrFailed},
      {"confirmation", [](Rig& rig) { return PinpadConfirm(rig.ctx, nullptr); }, wait, kErrFailed},
      {"wait", [](Rig& rig) { return PinpadWaitVerify(rig.ctx); }, wait, kErrFailed},
  });
}

}  // namespace
}  // namespace test
