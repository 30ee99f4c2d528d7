// Logins that end beside other processes, and a PIN change that fails once made. The library is
// linked in here, with the Windows of this process, so that the minute for which the token is
// awaited passes at once, and the shared area and the driver can be reached.

#include <array>
#include <string>

#include "common/results.h"
#include "device/device_manager.h"
#include "device/dispatcher.h"
#include "sim/win32/machine.h"
#include "tests/support/failing_driver.h"
#include "tests/support/peer.h"
#include "tests/support/tokens.h"
#include "zemba/skf.h"

namespace test {
namespace {

using namespace Zemba;

uint32_t FirstTokenId() {
  std::array<uint32_t, 1> ids{};
  uint32_t count = 0;
  return EnumTokenDevices(ids, &count) == kOk ? ids[0] : 0;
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

// The other process holds the token as long as it likes, as it would for a long command, or
// changes the user's PIN and logs in with the new one.
std::string OtherProcess(const std::string& verb, const std::string& argument) {
  if (verb == "change") {
    static const Connection connection;
    const size_t space = argument.find(' ');
    const std::string from = argument.substr(0, space);
    const std::string to = argument.substr(space + 1);
    ULONG rc = SKF_ChangePIN(connection.app, USER_TYPE, from.c_str(), to.c_str(), nullptr);
    if (rc == SAR_OK) rc = SKF_VerifyPIN(connection.app, USER_TYPE, to.c_str(), nullptr);
    return std::to_string(rc);
  }
  static const uint32_t id = FirstTokenId();
  const uint32_t code = verb == "hold" ? DeviceCommand::LockDevice : DeviceCommand::UnlockDevice;
  return std::to_string(Dev_Command(id, code, nullptr));
}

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

// Once a stamp has come back, a process whose login a PIN change ended would take it for valid,
// and present the PIN that it kept. Each disconnect moves the stamps, as a reset of the area does:
// those of other programs are made here, on the area itself, since over the pipe they would take
// minutes.
TEST(Logins, ThatAPinChangeEndedStayEndedThroughEveryDisconnectSince) {
  constexpr char kPin[] = "24682468";  // not the factory's, which a host might fall back on
  constexpr char kPinSetElsewhere[] = "13571357";
  // Under the rule before, a stamp that got to the top ran round 65,535 values: after the PIN
  // change and this many disconnects, it was back at the one under which the login was made.
  constexpr uint32_t kTopStamp = 0xFFFFFFFF;
  constexpr int kDisconnectsToComeRound = 65534;

  sim::ReplaceTokens(sim::Transport::kPipe, "default", 1);
  const Connection first;
  ASSERT_EQ(SKF_ChangePIN(first.app, USER_TYPE, "123456", kPin, nullptr), SAR_OK);
  CSharedMemory elsewhere;
  elsewhere.AttachDevice(DeviceManager().FindById(FirstTokenId())->name);
  const auto under_the_mutex = [&elsewhere](auto change) {
    const CSharedMemory::ScopedLock lock(elsewhere, INFINITE);
    change(elsewhere.DeviceArea());
  };
  // As in an area that many programs have used: no process holds a login under the old stamp.
  under_the_mutex([](DeviceSharedArea& area) { area.security_stamp = kTopStamp; });
  ASSERT_EQ(SKF_VerifyPIN(first.app, USER_TYPE, kPin, nullptr), SAR_OK);
  ASSERT_EQ(SKF_CreateFile(first.app, "private", 10, SECURE_ANYONE_ACCOUNT, SECURE_USER_ACCOUNT),
            SAR_OK);

  Peer other;
  ASSERT_EQ(other.Ask(std::string("change ") + kPin + " " + kPinSetElsewhere), "0");
  for (int disconnect = 0; disconnect < kDisconnectsToComeRound; ++disconnect) {
    under_the_mutex([&elsewhere](DeviceSharedArea&) { elsewhere.ResetDeviceHeader(false); });
  }

  sim::TakeTrace();
  EXPECT_EQ(SKF_GetSecureState(first.app), SAR_USER_NOT_LOGGED_IN);
  EXPECT_NE(first.ReadPrivateFile(), SAR_OK);
  EXPECT_EQ(CountCommands(0x20), 0U) << "the PIN that the token no longer takes";
  EXPECT_EQ(sim::SaveToken(0).user_pin.tries_left, sim::Credential::kMaxTries);
  EXPECT_EQ(SKF_VerifyPIN(first.app, USER_TYPE, kPinSetElsewhere, nullptr), SAR_OK);
  EXPECT_EQ(first.ReadPrivateFile(), SAR_OK);
}

// The token has made the change, but the host is not told so, nor is it told that the token
// failed: the header's answer for any end that is not the token's verdict on the PIN.
TEST(PinChanges, ThatFailOnceTheTokenMadeThemAnswerSarUnknownErr) {
  sim::ReplaceTokens(kUsualTransport, "default", 1);
  const Connection first;
  ULONG tries = 99;
  {
    const PinChangeThatThrowsOnceMade failing(*DeviceManager().FindById(FirstTokenId()));
    EXPECT_EQ(SKF_ChangePIN(first.app, USER_TYPE, "123456", "24682468", &tries), SAR_UNKNOWNERR);
  }
  EXPECT_EQ(tries, 6U) << "those of the user's PIN, or 6 if they cannot be read";
  EXPECT_EQ(SKF_VerifyPIN(first.app, USER_TYPE, "24682468", nullptr), SAR_OK);
}

}  // namespace
}  // namespace test

int main(int argc, char** argv) { return test::RunTestsOrPeer(argc, argv, test::OtherProcess); }
