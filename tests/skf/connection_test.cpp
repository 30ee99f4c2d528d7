// What the library keeps open to the smart-card service. It is linked in here, with the service of
// this process, which tells how many contexts and card connections are open.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sim/reader/reader.h"
#include "tests/support/pad_user.h"
#include "tests/support/tokens.h"
#include "zemba/skf.h"

namespace test {
namespace {

struct OpenToTheService {
  DWORD contexts = 0;
  DWORD cards = 0;
  bool operator==(const OpenToTheService&) const = default;
};

void PrintTo(const OpenToTheService& open, std::ostream* out) {
  *out << open.contexts << " contexts and " << open.cards << " card connections";
}

OpenToTheService Open() {
  OpenToTheService now;
  SimCountOpenHandles(&now.contexts, &now.cards);
  return now;
}

std::vector<std::string> ListTokens() {
  char names[256] = {};
  ULONG size = sizeof names;
  EXPECT_EQ(SKF_EnumDev(TRUE, names, &size), SAR_OK);
  std::vector<std::string> list;
  for (const char* name = names; *name != '\0'; name += list.back().size() + 1) {
    list.emplace_back(name);
  }
  return list;
}

DEVHANDLE Connect(const std::string& name) {
  DEVHANDLE device = nullptr;
  EXPECT_EQ(SKF_ConnectDev(name.c_str(), &device), SAR_OK);
  return device;
}

ULONG DrawRandom(DEVHANDLE device) {
  BYTE random[8];
  return SKF_GenRandom(device, random, sizeof random);
}

// Each token has a context of its own, so a disconnect takes nothing from another token.
TEST(Connections, CloseAtTheLastDisconnectOfTheirTokenAndOpenAgainAtTheNextConnect) {
  sim::ReplaceTokens(sim::Transport::kPcsc, "default", 2);
  const std::vector<std::string> names = ListTokens();
  ASSERT_EQ(names.size(), 2U);
  const DEVHANDLE first = Connect(names[0]);
  const DEVHANDLE again = Connect(names[0]);
  const DEVHANDLE other = Connect(names[1]);
  EXPECT_EQ(Open(), (OpenToTheService{2, 2}));

  EXPECT_EQ(SKF_DisConnectDev(first), SAR_OK);
  EXPECT_EQ(Open(), (OpenToTheService{2, 2})) << "another handle holds the token";
  EXPECT_EQ(DrawRandom(again), SAR_OK);
  EXPECT_EQ(SKF_DisConnectDev(again), SAR_OK);
  EXPECT_EQ(Open(), (OpenToTheService{1, 1})) << "after the last disconnect of the first token";
  EXPECT_EQ(DrawRandom(other), SAR_OK);

  const DEVHANDLE anew = Connect(names[0]);
  EXPECT_EQ(DrawRandom(anew), SAR_OK);
  EXPECT_EQ(Open(), (OpenToTheService{2, 2}));
  EXPECT_EQ(SKF_DisConnectDev(anew), SAR_OK);
  EXPECT_EQ(SKF_DisConnectDev(other), SAR_OK);
  EXPECT_EQ(Open(), OpenToTheService{});
}

// Through an application of the token, another thread of the host is inside a PIN entry on the pad
// when its last device handle is disconnected.
TEST(Connections, AreNotClosedUnderACommandOfAnotherThread) {
  sim::ReplaceTokens(sim::Transport::kPcsc, "pinpad", 1);
  const DEVHANDLE device = Connect(ListTokens().at(0));
  HAPPLICATION app = nullptr;
  ASSERT_EQ(SKF_OpenApplication(device, "", &app), SAR_OK);
  const WaitingPadUser user;
  ULONG verified = SAR_FAIL;
  std::thread typing([&] { verified = SKF_VerifyPIN(app, USER_TYPE, "not used", nullptr); });
  EXPECT_TRUE(user.AwaitEntry());

  ULONG disconnected = SAR_FAIL;
  std::thread leaving([&] { disconnected = SKF_DisConnectDev(device); });
  // The handle goes first, then the disconnect waits for the token. A digest asks nothing of it.
  while (SKF_DigestInit(device, SGD_SM3, nullptr, nullptr, 0, nullptr) != SAR_INVALIDHANDLEERR) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Open(), (OpenToTheService{1, 1})) << "during the entry";

  user.Type();
  typing.join();
  leaving.join();
  EXPECT_EQ(verified, SAR_OK);
  EXPECT_EQ(disconnected, SAR_OK);
  EXPECT_EQ(Open(), OpenToTheService{});
}

}  // namespace
}  // namespace test
