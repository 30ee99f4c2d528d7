// What the library keeps open to the smart-card service. It is linked in here, with the service of
// this process, which tells how many contexts and card connections are open.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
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

// A listing closes the connection that it opened, and then nothing but the token's answers tells
// that the token in the port is the one that was listed. One that answers under the key agreed
// before is: no other token was told that key, and the connect costs what it did while the
// listing kept the connection. Any other token tells its serial number first.
TEST(Connections, ThatAListingClosedServeOnlyTheTokenThatShowsItIsTheOneListed) {
  const sim::TokenState newcomer = sim::NewTokenState("default", 1).value();
  const auto sent = [](const std::vector<sim::TraceLine>& trace, uint8_t cla, uint8_t ins) {
    return std::ranges::count_if(trace, [=](const sim::TraceLine& line) {
      return line.command.size() > 1 && line.command[0] == cla && line.command[1] == ins;
    });
  };
  const auto replug = [] {
    sim::Unplug(0);
    sim::Plug(0);
  };
  const struct {
    const char* meanwhile;
    std::function<void()> act;
    bool asks_serial;        // in the device information
    bool reads_information;  // the token's, files and all
    bool is_newcomer;
  } rows[] = {
      {"nothing", [] {}, false, false, false},
      {"a replug", replug, true, false, false},
      {"another token", [&] { sim::LoadToken(0, newcomer); }, true, true, true},
  };
  for (const sim::Transport transport : {sim::Transport::kPcsc, sim::Transport::kHid}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message()
                   << (transport == sim::Transport::kPcsc ? "PC/SC, " : "HID, ") << row.meanwhile);
      // The library sees the token of the row before go, as it would if it were exchanged by hand.
      sim::ReplaceTokens(transport, "default", 0);
      ListTokens();
      sim::ReplaceTokens(transport, "default", 1);
      const std::string listed_serial = sim::SaveToken(0).serial;
      const std::string name = ListTokens().at(0);
      // Every process reads the token anew after this, so the listing reads it.
      EXPECT_EQ(SKF_DisConnectDev(Connect(name)), SAR_OK);
      ASSERT_EQ(ListTokens(), std::vector{name});
      if (transport == sim::Transport::kPcsc) {
        EXPECT_EQ(Open(), OpenToTheService{}) << "after the listing";
      }

      row.act();
      sim::TakeTrace();
      const DEVHANDLE device = Connect(name);
      const std::vector<sim::TraceLine> trace = sim::TakeTrace();
      EXPECT_EQ(sent(trace, 0xF0, 0xF6) != 0, row.asks_serial);
      EXPECT_EQ(sent(trace, 0x00, 0xB0) != 0, row.reads_information);
      if (!row.asks_serial) {
        EXPECT_EQ(trace.size(), 1U) << "only the selection";
      }
      DEVINFO info;
      EXPECT_EQ(SKF_GetDevInfo(device, &info), SAR_OK);
      EXPECT_EQ(info.SerialNumber, row.is_newcomer ? newcomer.serial : listed_serial);
      EXPECT_EQ(SKF_DisConnectDev(device), SAR_OK);
    }
  }
}

// Through an application of the token, another thread of the host is inside a PIN entry on the pad
// when its last device handle is disconnected, and a third waits to list the files through it.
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
  ULONG listed = SAR_FAIL;
  std::thread listing([&] {
    char names[64];
    ULONG size = sizeof names;
    listed = SKF_EnumFiles(app, names, &size);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Open(), (OpenToTheService{1, 1})) << "during the entry";

  user.Type();
  typing.join();
  leaving.join();
  listing.join();
  EXPECT_EQ(verified, SAR_OK);
  EXPECT_EQ(disconnected, SAR_OK);
  EXPECT_EQ(listed, SAR_OK);
  EXPECT_EQ(Open(), OpenToTheService{});
  EXPECT_EQ(SKF_CloseApplication(app), SAR_OK);
}

}  // namespace
}  // namespace test
