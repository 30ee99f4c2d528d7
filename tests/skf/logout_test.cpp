// A logout, and a token that goes, while another process holds the token. The library is linked in
// here, with the Windows of this process, so that the minute for which the token is awaited passes
// at once.

#include <array>
#include <string>

#include "common/results.h"
#include "device/device_manager.h"
#include "device/dispatcher.h"
#include "sim/win32/machine.h"
#include "tests/support/peer.h"
#include "tests/support/tokens.h"
#include "zemba/skf.h"

namespace test {
namespace {

using namespace Zemba;

// The other process holds the token as long as it likes, as it would for a long command.
std::string HoldingProcess(const std::string& verb, const std::string&) {
  static const uint32_t id = [] {
    std::array<uint32_t, 1> ids{};
    uint32_t count = 0;
    return EnumTokenDevices(ids, &count) == kOk ? ids[0] : 0;
  }();
  const uint32_t code = verb == "hold" ? DeviceCommand::LockDevice : DeviceCommand::UnlockDevice;
  return std::to_string(Dev_Command(id, code, nullptr));
}

struct Connection {
  Connection() {
    char names[256] = {};
    ULONG size = sizeof names;
    EXPECT_EQ(SKF_EnumDev(TRUE, names, &size), SAR_OK);
    EXPECT_EQ(SKF_ConnectDev(names, &device), SAR_OK);
    EXPECT_EQ(SKF_OpenApplication(device, "Quorvane App", &app), SAR_OK);
  }

  ULONG ReadPrivateFile() const {
    BYTE byte = 0;
    ULONG length = 1;
    return SKF_ReadFile(app, "private", 0, 1, &byte, &length);
  }

  DEVHANDLE device = nullptr;
  HAPPLICATION app = nullptr;
};

TEST(Logout, WhileAnotherProcessHoldsTheTokenEndsThisOnesLoginAtOnce) {
  const sim::ScopedMachine machine;
  sim::ReplaceTokens(kUsualTransport, "default", 1);
  const Connection first;
  ASSERT_EQ(SKF_VerifyPIN(first.app, USER_TYPE, "123456", nullptr), SAR_OK);
  ASSERT_EQ(SKF_CreateFile(first.app, "private", 10, SECURE_ANYONE_ACCOUNT, SECURE_USER_ACCOUNT),
            SAR_OK);
  ASSERT_EQ(first.ReadPrivateFile(), SAR_OK);

  Peer peer;
  ASSERT_EQ(peer.Ask("hold"), "0");
  DWORD waited = 0;
  machine->shorten_wait = [&](DWORD milliseconds) { return (waited += milliseconds, 1); };
  EXPECT_EQ(SKF_ClearSecureState(first.app), SAR_OK);
  EXPECT_EQ(waited, 0U);
  EXPECT_EQ(SKF_DisConnectDev(first.device), SAR_OK);
  EXPECT_EQ(waited, 60000U);  // for the command that makes every process log in again
  ASSERT_EQ(peer.Ask("release"), "0");
  machine->shorten_wait = nullptr;

  const Connection again;
  EXPECT_EQ(SKF_GetSecureState(again.app), SAR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(again.ReadPrivateFile(), SAR_FILE_NOT_EXIST);  // which takes the user's login to see
  ASSERT_EQ(SKF_VerifyPIN(again.app, USER_TYPE, "123456", nullptr), SAR_OK);
  EXPECT_EQ(again.ReadPrivateFile(), SAR_OK);
}

// As a PIN entry on the pad may, which does not notice that the token has gone.
TEST(Listing, ThatNoLongerFindsATokenThatAnotherProcessHoldsEndsAtOnce) {
  const sim::ScopedMachine machine;
  sim::ReplaceTokens(kUsualTransport, "default", 1);
  const Connection first;
  ASSERT_EQ(SKF_VerifyPIN(first.app, USER_TYPE, "123456", nullptr), SAR_OK);
  Peer peer;
  ASSERT_EQ(peer.Ask("hold"), "0");
  sim::Unplug(0);
  DWORD waited = 0;
  machine->shorten_wait = [&](DWORD milliseconds) { return (waited += milliseconds, 1); };
  ULONG size = 0;
  EXPECT_EQ(SKF_EnumDev(TRUE, nullptr, &size), SAR_OK);
  EXPECT_EQ(size, 1U);
  EXPECT_EQ(waited, 68U);  // the pause of a listing that finds other tokens than before
  EXPECT_EQ(SKF_GetSecureState(first.app), SAR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(peer.Ask("release"), "0");
  machine->shorten_wait = nullptr;

  sim::Plug(0);
  const Connection again;
  DEVINFO info;
  EXPECT_EQ(SKF_GetDevInfo(again.device, &info), SAR_OK);
  EXPECT_EQ(info.SerialNumber, sim::SaveToken(0).serial);
  EXPECT_EQ(SKF_GetSecureState(again.app), SAR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(SKF_VerifyPIN(again.app, USER_TYPE, "123456", nullptr), SAR_OK);
}

}  // namespace
}  // namespace test

int main(int argc, char** argv) { return test::RunTestsOrPeer(argc, argv, test::HoldingProcess); }
