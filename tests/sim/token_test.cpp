// The simulated token must refuse what a real one would, or it proves nothing about its host.
#include "sim/token/token.h"

#include <gtest/gtest.h>

#include "tests/support/judge.h"

namespace test {
namespace {

using Trace = std::vector<std::string>;

sim::TokenState Fresh(std::string_view profile = "default") {
  return sim::NewTokenState(profile, 0).value();
}

class Host {
 public:
  explicit Host(const sim::TokenState& state = Fresh())
      : token(state, [this](sim::View command, uint16_t status) {
          const Buffer word = {static_cast<uint8_t>(status >> 8), static_cast<uint8_t>(status)};
          trace.push_back(ToHex(command.first(2)) + ' ' + ToHex(word));
        }) {}

  // Returns the status word, and leaves the rest of the reply in `data`.
  std::string Send(const std::string& command, const Buffer& more = {}) {
    const Buffer reply = token.Transmit(Join(Hex(command), more));
    data.assign(reply.begin(), reply.end() - 2);
    return ToHex(sim::View(reply).last(2));
  }

  Buffer Wrap(const Buffer& secret) {
    EXPECT_EQ(Send("E0 B4 01 1B 02 2000"), "9000");
    return RsaKey::FromPublic(data, Hex("010001")).Encrypt(secret);
  }

  Buffer PinBlock(std::string_view pin) {
    EXPECT_EQ(Send("00 84 00 00 08"), "9000");
    return Wrap(Join(Text(pin), data));
  }

  std::string Verify(const Buffer& block) { return Send("84 20 00 00 00 0080", block); }
  void LogIn() { EXPECT_EQ(Verify(PinBlock("123456")), "9000"); }

  Trace trace;
  sim::Token token;
  Buffer data;
};

struct Refusal {
  std::vector<std::string> commands;  // all but the last succeed
  std::string status;
};

void ExpectRefusals(const sim::TokenState& state, bool log_in, const std::vector<Refusal>& rows) {
  for (const Refusal& row : rows) {
    SCOPED_TRACE(row.commands.back());
    Host host(state);
    if (log_in) host.LogIn();
    for (const std::string& command : row.commands) {
      EXPECT_EQ(host.Send(command), &command == &row.commands.back() ? row.status : "9000");
    }
    EXPECT_TRUE(host.token.State() == state);
  }
}

sim::TokenState WithSm2Key() {
  Host host;
  host.LogIn();
  EXPECT_EQ(host.Send("E0 46 00 01 02 01 84"), "9000");
  return host.token.State();
}

const std::string kSelectForSigning = "E0 22 41 B6 23 01 66 00" + ToHex(Pattern(32));

TEST(SimulatedToken, RefusesMalformedAndMisplacedCommands) {
  const std::string directory = "00 A4 00 00 02 A312";
  const std::string sign = "E0 2A 9E 9A 00";
  ExpectRefusals(WithSm2Key(), true,
                 {
                     {{"00 84 00 00"}, "6700"},
                     {{"00 A4 00 00 03 A312"}, "6700"},
                     {{"00 A4 00 00 02 A312 00"}, "6700"},
                     {{"00 A4 00 00 00 0003 A312"}, "6700"},
                     {{"00 A5 00 00 00"}, "6D00"},
                     {{"00 A4 04 00 02 A312"}, "6A86"},
                     {{"00 A4 00 00 02 A315"}, "6A82"},
                     {{"00 C0 00 00 08"}, "6985"},
                     {{directory, "00 A4 00 00 02 DF20", "00 B0 0000 01"}, "6986"},
                     {{directory, "00 B0 00E3 01", "00 B0 00E3 02"}, "6B00"},
                     {{directory, "00 D6 00E3 02 AABB"}, "6B00"},
                     {{"00 A4 00 00 02 A314", "00 B0 0000 EF"}, "6700"},
                     {{"00 A4 00 00 02 A310", "00 D6 0000 01 AA"}, "6982"},
                     {{"00 A4 00 00 02 A311", "00 D6 0080 01 AA"}, "6982"},
                     {{"E0 46 00 09 02 01 84"}, "6A86"},
                     {{"E0 46 00 02 02 01 18"}, "6A80"},
                     {{"E0 48 00 00 000046 05 84 010041" + ToHex(Pattern(65))}, "6A80"},
                     {{"E0 44 00 02 00"}, "6A88"},
                     {{"E0 44 00 1B 00"}, "6A88"},
                     {{"E0 B4 01 02 02 2000"}, "6A88"},
                     {{"E0 22 41 B8 03 1B0000"}, "6A88"},
                     {{kSelectForSigning, sign, sign}, "6985"},
                     {{"E0 22 41 B8 03 010000", sign}, "6985"},
                     {{"E0 22 41 B8 03 010000", "E0 C2 00 02 20" + ToHex(Pattern(32))}, "6985"},
                     {{"00 8A 00 03 11" + ToHex(Pattern(17))}, "6700"},
                     {{"00 22 01 00 01 00"}, "6A81"},
                 });
}

TEST(SimulatedToken, GuardsKeysAndPrivateBlocksBehindTheUserPin) {
  const std::string private_blocks = "00 A4 00 00 02 A313";
  ExpectRefusals(WithSm2Key(), false,
                 {
                     {{private_blocks, "00 B0 0000 01"}, "6982"},
                     {{private_blocks, "00 D6 0000 01 AA"}, "6982"},
                     {{"E0 46 00 01 02 01 84"}, "6982"},
                     {{"E0 48 00 00 000002 05 84"}, "6982"},
                     {{"E0 44 00 01 00"}, "6982"},
                     {{"E0 B4 01 01 02 2000", kSelectForSigning}, "6982"},
                     {{"E0 22 41 B8 03 010000"}, "6982"},
                     {{"E0 F0 00 00 00"}, "6982"},
                 });
}

TEST(SimulatedToken, DoesNothingThatWasNotConfirmedOnItsPad) {
  sim::TokenState state = Fresh("pinpad");
  state.keys[1] = state.device_key;
  Host host(state);
  EXPECT_EQ(host.Send("00 22 01 00 01 00"), "9000");
  EXPECT_EQ(host.Send("00 20 00 00 00"), "6985");
  EXPECT_EQ(host.Send("00 22 01 00 01 00"), "9000");
  EXPECT_EQ(host.Send("00 22 00 00 01 01"), "90F0");
  EXPECT_EQ(host.Send("00 20 00 00 00"), "9000");

  EXPECT_EQ(host.Send("F0 FE 00 02 01 01"), "9000");
  EXPECT_EQ(host.Send("E0 22 41 E6 05 01 22 01 AABB"), "9001");
  EXPECT_EQ(host.Send("E0 2A EE 9A 00"), "6985");
}

TEST(SimulatedToken, TakesEachChallengeOnceAndCountsNoTryForAStaleOne) {
  Host host;
  const Buffer block = host.PinBlock("123456");
  EXPECT_EQ(host.Verify(block), "9000");
  EXPECT_EQ(host.Verify(block), "6985");
  host.Send("00 84 00 00 08");
  EXPECT_EQ(host.Verify(block), "6985");
  EXPECT_EQ(host.Send("00 82 00 00 08", Pattern(8)), "6985");
  EXPECT_TRUE(host.token.State() == Fresh());
}

TEST(SimulatedToken, BlocksTheAdministratorToo) {
  Host host;
  for (const char* status : {"63C5", "63C4", "63C3", "63C2", "63C1", "63C0"}) {
    host.Send("00 84 00 00 08");
    EXPECT_EQ(host.Send("00 82 00 00 08", Pattern(8)), status);
  }
  host.Send("00 84 00 00 08");
  const Buffer proof = Encrypt("DES-EDE-ECB", Text("12345678ZZZZZZZZ"), {}, host.data);
  EXPECT_EQ(host.Send("00 82 00 00 08", proof), "6983");
}

TEST(SimulatedToken, OpensEnvelopesOnlyUnderTheLatestAgreement) {
  Host host;
  const auto agree_and_seal = [&host] {
    EXPECT_EQ(host.Send("E0 FD 00 00 82 1B00", host.Wrap(Pattern(16))), "9000");
    const Buffer sealed_key(host.data.begin() + 2, host.data.begin() + 10);
    const Buffer key = Decrypt("DES-EDE-ECB", Pattern(16), {}, sealed_key).value();
    return Join(Buffer{0xE0, 0xFE, 0, host.data[0], 0, 0, 8},
                Encrypt("DES-ECB", key, {}, Hex("00 A4 00 00 02 A315"), true));
  };
  const Buffer first = agree_and_seal();
  const Buffer second = agree_and_seal();
  host.trace.clear();
  EXPECT_EQ(host.Send("", first), "6988");
  EXPECT_EQ(host.Send("", second), "9000");
  EXPECT_EQ(host.trace, (Trace{"E0FE 6988", "00A4 6A82"}));
  EXPECT_EQ(Host(host.token.State()).Send("", second), "6988");
}

TEST(SimulatedToken, HoldsDataBackForOneGetResponse) {
  Host host(Fresh("md5"));
  EXPECT_EQ(host.Send("00 84 00 00 08"), "6108");
  EXPECT_EQ(host.Send("00 C0 00 00 08"), "9000");
  EXPECT_EQ(host.data.size(), 8U);
  EXPECT_EQ(host.Send("00 C0 00 00 08"), "6985");
  EXPECT_EQ(host.Send("FF FF"), "9000");
  EXPECT_EQ(host.trace, (Trace{"0084 9000", "FFFF 9000"}));
}

TEST(SimulatedToken, StateSurvivesAsTextButNotWhenDamaged) {
  sim::TokenState state = WithSm2Key();
  state.user_pin = {Text("other"), 2};
  state.admin_key.tries_left = 1;
  state.device_mode = 9;
  const std::string text = sim::Serialize(state);
  EXPECT_TRUE(sim::ParseTokenState(text) == state);

  EXPECT_FALSE(sim::ParseTokenState(""));
  EXPECT_FALSE(sim::ParseTokenState(text.substr(0, text.rfind("file"))));
  std::string damaged = text;
  damaged.at(text.rfind('0')) = 'g';
  EXPECT_FALSE(sim::ParseTokenState(damaged));
  EXPECT_FALSE(sim::NewTokenState("no such profile", 0));

  const sim::TokenState second = sim::NewTokenState("default", 1).value();
  EXPECT_NE(second.serial, state.serial);
  EXPECT_NE(second.device_key, state.device_key);
}

}  // namespace
}  // namespace test
