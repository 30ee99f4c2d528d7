// The driver and the tokens of zemba-sim, with each transport between them.
#include <gtest/gtest.h>

#include <thread>

#include "common/text.h"
#include "crypto/key_blob.h"
#include "driver/token_driver.h"
#include "driver/transport/transport.h"
#include "sim/control/control.h"
#include "tests/support/judge.h"
#ifdef _WIN32
#include "tests/support/administrator.h"
#endif

namespace test {
namespace {

using namespace Zemba;
using sim::Transport;

constexpr uint32_t kRootFile = 0xDF20;
constexpr uint32_t kPublicBlockFile = 0xA314;
// The saved state holds this file whole, so the test that writes 5000 bytes compares them followed
// by 35000 zeros.
constexpr size_t kPublicBlockFileSize = 40000;

std::vector<std::string> ListDevices() {
  std::vector<char> names(kDeviceListSize);
  EXPECT_EQ(Drv_EnumDevices(names.data(), kDeviceListSize), kOk);
  return SplitMultiString(names);
}

// ctx keeps a pointer to info in the same object, so a copy would still point at the info of the
// original. Keep the object where it was made.
struct OpenToken {
  explicit OpenToken(size_t index = 0) {
    // A constructor cannot use ASSERT, so a failed open is recorded and the test goes on with this
    // context.
    EXPECT_EQ(Drv_OpenDevice(ListDevices().at(index).c_str(), 1, &ctx), kOk);
  }
  ~OpenToken() { Drv_CloseDevice(&ctx); }

  uint32_t Random() {
    uint8_t byte = 0;
    return Drv_GenRandom(&ctx, &byte, 1);
  }

  TokenInfo info{};
  TokenDeviceContext ctx{.info = &info, .crypto = &kDevCryptoFunctions};
};

class EndToEnd : public testing::TestWithParam<Transport> {
 protected:
#ifdef _WIN32
  static void SetUpTestSuite() { DenyAdministratorRights(GetModuleHandleA(nullptr)); }
#endif

  static void Attach(std::string_view profile, int count = 1) {
    sim::ReplaceTokens(GetParam(), profile, count);
  }
};

TEST_P(EndToEnd, WritesReadsAndSignsThroughTheSecureChannel) {
  Attach("default", 2);
  // The test uses the second of two tokens, so a write that went to the wrong one shows up in the
  // state of token 0 further down.
  ASSERT_EQ(ListDevices().size(), 2u);
  OpenToken token(1);
  TokenDeviceContext* const ctx = &token.ctx;
  ASSERT_EQ(Drv_Select(ctx, kRootFile), kOk);
  ASSERT_EQ(Drv_ReadTokenInfo(ctx), kOk);
  EXPECT_TRUE(ctx->flags & kContextSecureActive);

  const Buffer written = Pattern(5000);
  Buffer read(written.size());
  EXPECT_EQ(Drv_UpdateBinary(ctx, kPublicBlockFile, 0, Size32(written), written.data()), kOk);
  EXPECT_EQ(Drv_ReadBinary(ctx, kPublicBlockFile, 0, Size32(read), read.data()), kOk);
  EXPECT_EQ(read, written);
  // Reading back would not notice an error made alike in both directions. The token's own state
  // shows that the plain bytes were stored.
  EXPECT_EQ(sim::SaveToken(1).files.at(kPublicBlockFile),
            Join(written, Buffer(kPublicBlockFileSize - written.size())));
  EXPECT_EQ(sim::SaveToken(0).files.at(kPublicBlockFile), Buffer(kPublicBlockFileSize));

  ASSERT_EQ(Drv_VerifyPin(ctx, kUserPin, Text("123456").data(), 6), kOk);
  ASSERT_EQ(Drv_GenerateKeyPair(ctx, kAlgorithmSm2, 1, 256, 0), kOk);
  Buffer blob(kPublicKeyBlobSize);
  uint32_t length = Size32(blob);
  ASSERT_EQ(Drv_ExportKey(ctx, 1, kKeySm2 | kKeyPublicPart, blob.data(), &length), kOk);
  const Buffer digest = Pattern(32);
  Buffer signature(64);
  length = Size32(signature);
  ASSERT_EQ(Drv_EccSign(ctx, 1, kSignSm3, digest.data(), 32, signature.data(), &length), kOk);
  // The 64 bytes of the public point start one byte past the key slot in the blob. Checking the
  // signature with them outside the token shows that export and signing used the same key pair.
  const Sm2Key key = Sm2Key::FromPublic(ToBuffer(Bytes(blob).subspan(kKeySlotSize + 1, 64)));
  EXPECT_TRUE(key.Verify(digest, signature));
}

TEST_P(EndToEnd, HandleStaysDeadWhenItsTokenReturnsUnderTheSameName) {
  Attach("default", 2);
  const std::vector<std::string> names = ListDevices();
  OpenToken first(0);
  OpenToken second(1);
  // After the replug the list is the same as before, so the name cannot reveal the change. The old
  // handle has to fail by itself while that of the other token goes on working.
  sim::Unplug(0);
  EXPECT_EQ(ListDevices(), std::vector{names[1]});
  sim::Plug(0);
  EXPECT_EQ(ListDevices(), names);
  EXPECT_NE(first.Random(), kOk);
  EXPECT_EQ(second.Random(), kOk);

  OpenToken again(0);
  EXPECT_EQ(again.Random(), kOk);
  const sim::TokenState other = sim::SaveToken(1);
  // Loading another state into a plugged token also ends its open handle, and the refused command
  // must leave the loaded state untouched.
  sim::LoadToken(0, other);
  EXPECT_NE(again.Random(), kOk);
  EXPECT_EQ(sim::SaveToken(0), other);
}

// This kind of token answers 61xx and keeps its data for a GET RESPONSE.
TEST_P(EndToEnd, TokenLeavesAfterItsLastCommandWithOrWithoutTheReply) {
  for (const sim::LastReply last : {sim::LastReply::kDelivered, sim::LastReply::kLost}) {
    Attach("md5");
    OpenToken token;
    // Drops what opening sent, so the two lines expected below belong to the first two calls of
    // Random.
    sim::TakeTrace();
    sim::UnplugAfter(0, 2, last);
    EXPECT_EQ(token.Random(), kOk);
    // With the reply lost the call fails, yet the trace still shows the command carried out with
    // 9000.
    EXPECT_EQ(token.Random() == kOk, last == sim::LastReply::kDelivered);
    EXPECT_FALSE(sim::IsPlugged(0));
    EXPECT_NE(token.Random(), kOk);

    const std::vector<sim::TraceLine> trace = sim::TakeTrace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[1].command, Hex("00 84 0000 08"));
    EXPECT_EQ(trace[1].status, 0x9000);
  }
}

// Not on Windows: under emulation, threads that start together crash Wine itself.
#ifndef _WIN32
TEST_P(EndToEnd, ThreadsThatOpenAtOnceEachGetTheirOwnReplies) {
  Attach("default");
  const auto echo = [](uint32_t seed) {
    OpenToken token;
    for (uint32_t round = 0; round < 20; ++round) {
      // Seeds lie 100 apart and rounds add at most 19, so no two exchanges share a number and a
      // reply handed to the wrong thread can be told apart.
      const Buffer data = Pattern(200, seed + round);
      Buffer reply(data.size() + 2);
      uint32_t length = Size32(reply);
      const CTransportChannel channel(&token.ctx);
      ASSERT_EQ(channel.Transmit(Join(Hex("F0F80002 C8"), data), reply.data(), &length), kOk);
      ASSERT_EQ(reply, Join(data, Hex("9000")));
    }
  };
  std::vector<std::jthread> threads;
  // The threads are joined when the vector is destroyed, so the test does not end while one still
  // runs.
  for (const uint32_t seed : {100, 200, 300, 400}) threads.emplace_back(echo, seed);
}
#endif

constexpr Transport kTransports[] = {
#ifndef _WIN32
    Transport::kHid, Transport::kScsi,
#endif
    Transport::kPipe, Transport::kPcsc};

std::string TransportName(const testing::TestParamInfo<Transport>& info) {
  // The value of the enum is the index, so the names must keep the order of the enum, not that of
  // kTransports.
  return std::array{"Hid", "Scsi", "Pipe", "Pcsc"}[static_cast<size_t>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(, EndToEnd, testing::ValuesIn(kTransports), TransportName);

}  // namespace
}  // namespace test
