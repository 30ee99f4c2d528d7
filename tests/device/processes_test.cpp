// Two real processes on one token.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <list>
#include <new>
#include <semaphore>
#include <sstream>
#include <string>
#include <thread>

#include "device/device_guard.h"
#include "device/token_commands.h"
#include "tests/device/device_test.h"
#include "tests/support/failing_driver.h"
#include "tests/support/peer.h"

#ifndef _WIN32
#include <unistd.h>

#include "sim/win32/machine.h"
#endif

namespace Zemba {
namespace {

using Processes = DeviceTest;

std::string Said(uint32_t result) { return std::to_string(result); }

// Four files of the "md5" token share 12 blocks, three each to begin with. Each rewrite asks for
// four or two, so that some cannot have them, and others must take their own file's blocks.
constexpr int kWriters = 4;
constexpr int kRewrites = 16;
constexpr size_t kBlockData = 127;
constexpr size_t kWholeBlocks = 156;

uint32_t FileOf(int writer) { return writer + 2; }  // file 1 takes the rest of the token
Buffer Contents(int writer, int round) {
  const size_t blocks = round == 0 ? 3 : round % 2 != 0 ? 4 : 2;
  return Pattern(blocks * kBlockData - writer, writer * 100 + round);
}

// Answers with the last rewrite that landed and how many were refused, or with what went wrong.
std::string Rewrite(uint32_t id, int writer) {
  int landed = 0;
  int refused = 0;
  for (int round = 1; round <= kRewrites; ++round) {
    const uint32_t rc = Dev_WriteFile(id, 0, FileOf(writer), Contents(writer, round));
    if (rc == kOk) {
      landed = round;
    } else if (rc == kErrNoRoom) {
      ++refused;
    } else {
      return "rewrite " + std::to_string(round) + " failed with " + Said(rc);
    }
    if (ReadStoredFile(id, FileOf(writer)) != Contents(writer, landed)) {
      return "rewrite " + std::to_string(round) + " reads back other bytes";
    }
  }
  return std::to_string(landed) + " " + std::to_string(refused);
}

std::string PeerOnTheToken(const std::string& verb, const std::string& argument) {
  static const uint32_t id = ListTokens().at(0);
  uint32_t number = 0;
  if (verb == "login") return Said(LogIn(id, argument));
  if (verb == "confirm") return Said(Dev_VerifyPin(id, kUserPin, {}));
  if (verb == "create") return Said(Dev_CreateFile(id, 0, &number, Text(argument), 0));
  if (verb == "read") return std::string(AsText(ReadStoredFile(id, std::stoi(argument)).value()));
  if (verb == "lock") return Said(Dev_Command(id, DeviceCommand::LockDevice, nullptr));
  if (verb == "unlock") return Said(Dev_Command(id, DeviceCommand::UnlockDevice, nullptr));
  if (verb == "rewrite") return Rewrite(id, std::stoi(argument));
  return "unknown";
}

TEST_F(Processes, TakeTurnsThroughEachOthersKeyAgreements) {
  Peer peer;
  ASSERT_EQ(LogIn(id), kOk);
  ASSERT_EQ(peer.Ask("login 123456"), Said(kOk));
  sim::TakeTrace();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Dev_VerifyPin(id, kUserPin, {}), kOk);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(peer.Ask("confirm"), Said(kOk));
  }
  EXPECT_EQ(CountCommands(0xFD), 6U);
}

TEST_F(Processes, AWrongPinInOneEndsTheLoginOfTheOther) {
  Peer peer;
  ASSERT_EQ(LogIn(id), kOk);
  EXPECT_EQ(peer.Ask("login 000000"), Said(kErrWrongPin + 5));
  sim::TakeTrace();
  EXPECT_EQ(Dev_VerifyPin(id, kUserPin, {}), kErrNotLoggedIn);
  EXPECT_EQ(CountCommands(0x20), 0U);
}

TEST_F(Processes, APinChangeThatFailsOnceSentEndsTheLoginOfEach) {
  Peer peer;
  ASSERT_EQ(LogIn(id), kOk);
  ASSERT_EQ(peer.Ask("login 123456"), Said(kOk));
  {
    const PinChangeThatThrowsOnceMade failing(Device());
    EXPECT_THROW(Dev_ChangePin(id, kUserPin, Text("123456"), Text("24682468")), std::bad_alloc);
  }
  ASSERT_EQ(sim::SaveToken(0).user_pin.secret, Text("24682468")) << "the token made the change";

  sim::TakeTrace();
  EXPECT_EQ(Dev_VerifyPin(id, kUserPin, {}), kErrNotLoggedIn);
  EXPECT_EQ(peer.Ask("confirm"), Said(kErrNotLoggedIn));
  EXPECT_EQ(CountCommands(0x20), 0U) << "a PIN that the token no longer takes";
  EXPECT_EQ(sim::SaveToken(0).user_pin.tries_left, sim::Credential::kMaxTries);
}

TEST_F(Processes, SeeEachOthersWrites) {
  Peer peer;
  uint32_t total = 0;
  ASSERT_EQ(Dev_ReadFiles(id, kPublicFile | kMarkLoaded, {}, &total), kOk);
  ASSERT_EQ(peer.Ask("create theirs"), Said(kOk));
  EXPECT_EQ(Dev_Command(id, DeviceCommand::CheckContentStamp, nullptr), kErrInconsistent);
  EXPECT_EQ(Query(id, DeviceCommand::QueryChangedClasses), kEverythingChanged | kPublicFile);
  EXPECT_EQ(ReadStoredFile(id, 1), Text("theirs"));
  EXPECT_EQ(Dev_WriteFile(id, 0, 1, Text("is our")), kOk);
  EXPECT_EQ(peer.Ask("read 1"), "is our");
}

TEST_F(Processes, RewriteTheirFilesAtOnceAndEachLandsWholeOrIsRefused) {
  Start("md5");
  const Buffer filler = Pattern((kWholeBlocks - 12) * kBlockData, 1);
  ASSERT_EQ(Create(kPublicFile, filler), 1U);
  for (int writer = 0; writer < kWriters; ++writer) {
    ASSERT_EQ(Create(kPublicFile, Contents(writer, 0)), FileOf(writer));
  }

  std::list<Peer> peers(kWriters);
  int writer = 0;
  for (Peer& peer : peers) peer.Tell("rewrite " + std::to_string(writer++));
  int refused = 0;
  writer = 0;
  for (Peer& peer : peers) {
    std::istringstream answer(peer.Hear());
    int landed = -1;
    int writer_refused = 0;
    ASSERT_TRUE(answer >> landed >> writer_refused) << answer.str();
    refused += writer_refused;
    const sim::TokenState token = sim::SaveToken(0);
    EXPECT_EQ(StoredFile(token, FileOf(writer)), Contents(writer, landed));
    EXPECT_EQ(ReadStoredFile(id, FileOf(writer)), Contents(writer, landed));
    ++writer;
  }
  std::printf("rewrites refused for want of room: %d of %d\n", refused, kWriters * kRewrites);
  // The first to ask for four blocks finds none free, and the first to ask for two has them.
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, kWriters * kRewrites);
  EXPECT_EQ(StoredFile(sim::SaveToken(0), 1), filler);
}

#ifndef _WIN32

TEST_F(Processes, OneThatHoldsTheDeviceBlocksOthersUntilItLetsGoOrIsKilled) {
  const sim::ScopedMachine machine;
  Peer peer;
  ASSERT_EQ(peer.Ask("lock"), Said(kOk));
  DWORD waited = 0;
  machine->shorten_wait = [&](DWORD milliseconds) { return (waited += milliseconds, 1); };
  EXPECT_EQ(Dev_Open(id), kErrNoDevice);
  EXPECT_EQ(waited, 60000U);
  ASSERT_EQ(peer.Ask("unlock"), Said(kOk));
  EXPECT_EQ(Dev_Open(id), kOk);

  machine->shorten_wait = nullptr;
  ASSERT_EQ(peer.Ask("lock"), Said(kOk));
  peer.Kill();
  EXPECT_EQ(LogIn(id), kOk);
}

// As over a PIN entry on the token or an RSA key generation, which may take a minute.
TEST_F(Processes, AndThreadsThatHoldAKnownTokenLeaveItListed) {
  const sim::ScopedMachine machine;
  DWORD waited = 0;
  const auto count_waits = [&] {
    waited = 0;
    machine->shorten_wait = [&](DWORD milliseconds) { return (waited += milliseconds, 1); };
  };
  Peer peer;
  std::binary_semaphore held(0);
  std::binary_semaphore let_go(0);
  std::jthread thread;
  const struct {
    const char* holder;
    std::function<void()> hold, let_go;
  } holders[] = {
      {"another process", [&] { ASSERT_EQ(peer.Ask("lock"), Said(kOk)); },
       [&] { peer.Ask("unlock"); }},
      {"another thread",
       [&] {
         thread = std::jthread([&] {
           EXPECT_TRUE(FindAndLockDevice(id));
           held.release();
           let_go.acquire();
           UnlockDevice(id);
         });
         held.acquire();
       },
       [&] {
         let_go.release();
         thread.join();
       }},
  };
  for (const auto& holder : holders) {
    SCOPED_TRACE(holder.holder);
    holder.hold();
    count_waits();
    EXPECT_EQ(ListTokens(), std::vector{id});
    EXPECT_EQ(waited, 0U);
    EXPECT_EQ(Dev_Open(id), kErrNoDevice) << "the token was no longer held";
    machine->shorten_wait = nullptr;
    holder.let_go();
  }

  // What no process has read yet can only be read under the lock.
  ASSERT_EQ(Dev_Command(id, DeviceCommand::ResetSharedArea, nullptr), kOk);
  ASSERT_EQ(peer.Ask("lock"), Said(kOk));
  count_waits();
  EXPECT_EQ(ListTokens(), std::vector<uint32_t>{});
  EXPECT_EQ(waited, 60000U);
  machine->shorten_wait = nullptr;
  peer.Ask("unlock");
  EXPECT_EQ(ListTokens(), std::vector{id});
}

TEST_F(Processes, ALogoutWhileAnotherHoldsTheDeviceEndsTheLoginAtOnce) {
  const sim::ScopedMachine machine;
  Peer peer;
  ASSERT_EQ(LogIn(id), kOk);
  ASSERT_EQ(peer.Ask("lock"), Said(kOk));
  DWORD waited = 0;
  machine->shorten_wait = [&](DWORD milliseconds) { return (waited += milliseconds, 1); };
  EXPECT_EQ(Dev_ClearLogin(id), kOk);
  EXPECT_EQ(waited, 0U);
  EXPECT_TRUE(Device().Login().pin.empty());
  EXPECT_EQ(Dev_Command(id, DeviceCommand::ResetSharedArea, nullptr), kErrNoDevice);

  ASSERT_EQ(peer.Ask("unlock"), Said(kOk));
  sim::TakeTrace();
  EXPECT_EQ(Dev_VerifyPin(id, kUserPin, {}), kErrNotLoggedIn);
  EXPECT_EQ(CountCommands(0x20), 0U);
  // Or every process would ask the token after each turn whether it still holds the login.
  EXPECT_TRUE(std::ranges::none_of(Device().Area().login_holders, [](const LoginHolder& slot) {
    return slot.process_id == GetCurrentProcessId();
  })) << "the slot outlived the next command";
}

// Every slot is taken by a process that runs, the parent, as another writer of the area may leave
// them. The login must still be recorded where every process looks.
TEST_F(Processes, ALoginThatFindsEverySlotTakenIsStillRecorded) {
  ASSERT_EQ(Dev_Open(id), kOk);
  DeviceSharedArea& area = Device().Area();
  {
    const CSharedMemory::ScopedLock lock(Device().shared, INFINITE);
    const LoginHolder parent = {static_cast<uint32_t>(getppid()), area.security_stamp};
    std::ranges::fill(area.login_holders, parent);
  }
  ASSERT_NE(area.user_login_stamp, area.security_stamp);
  ASSERT_EQ(LogIn(id), kOk);
  EXPECT_EQ(area.user_login_stamp, area.security_stamp);
}

#endif

}  // namespace
}  // namespace Zemba

int main(int argc, char** argv) { return test::RunTestsOrPeer(argc, argv, Zemba::PeerOnTheToken); }
