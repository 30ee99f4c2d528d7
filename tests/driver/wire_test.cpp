// The bytes on the wire, spelled out. The cryptograms were worked out with the openssl program, or
// are made by libcrypto.
#include <cstring>
#include <numeric>
#include <utility>

#include "crypto/key_blob.h"
#include "driver/apdu_exchange.h"
#include "driver/pin_scrambler.h"
#include "tests/driver/rig.h"
#include "tests/support/judge.h"

namespace test {
namespace {

using Operation = std::function<uint32_t(ScriptedRig&)>;

// Runs driver operations against scripted tokens and checks the commands they send and the results
// they return. A case gives a name, an operation on a rig, the commands in the order in which they
// must arrive with their replies, and the expected return code where it is not kOk. An empty
// script therefore states that the operation ends before it sends anything. The helpers build
// operations that prepare the context, call a driver function and check the output or context
// afterwards, and they can be nested. The steps are shared between tests, so changing one changes
// the expectations of several.
const Step kChallenge = {"00 84 00 00 08", "0102030405060708 9000"};
// File A311 is selected by the control codes that write settings, there inside the envelope, and
// by a read that names it, there in the clear. One constant serves both because InEnvelope takes
// its command text.
const Step kSelectSettings = {"00 A4 00 00 02 A311", "9000"};

// A plain SELECT that succeeds is followed by this.
const Step kRefusedAgreement = {"E0 FD 00 00 82 1B00" + Times(16, "??") + Times(112, "00"), "6D00"};
// An agreement that the token refuses under the device key that was kept is made once more, under
// the key that the token then gives.
const Step kReadDeviceKey = {"E0 B4 01 1B 02 2000", Times(128, "C1") + "9000"};

// A command and its reply in the envelope of ScriptedRig::StartSecureMessaging.
Step InEnvelope(const std::string& command, const std::string& reply) {
  // The command has to be padded, since DES in ECB mode works on whole blocks of 8 bytes. A
  // selection of 7 bytes becomes 8, and a write of 37 bytes (5 of header and a 32-byte label)
  // becomes 40.
  const auto seal = [](const std::string& hex) {
    return Encrypt("DES-ECB", Hex("133457799BBCDFF1"), {}, Hex(hex), true);
  };
  const Buffer sealed = seal(command);
  // The length goes out as two bytes, high byte first, after a zero byte. For 40 sealed bytes the
  // header reads E0 FE 00 07 00 0028. The reply's own status word is encrypted with its data,
  // while the 9000 appended in the clear belongs to the envelope, so the two can differ.
  const Buffer length = {HighByte(sealed.size()), LowByte(sealed.size())};
  return {"E0 FE 00 07 00" + ToHex(length) + ToHex(sealed), ToHex(seal(reply)) + "9000"};
}

// The reply holds the most tries in its second byte, here 6, and the tries left in its third.
// `left` must be one byte in hex. Where just the command is wanted, as for a query that is
// answered with an error, `left` may be empty, because the reply is then not used.
Step UserTries(const std::string& left) { return {"10 F6 00 10 04", "0006" + left + "00 9000"}; }

// Fills up with zeros on the right to the 128 bytes of a 1024-bit block. "3132 0102030405060708"
// is 10 bytes, so 118 zeros follow. The size is taken after Hex has read the text, so spaces do
// not count. The input must not exceed 128 bytes, since the subtraction is unsigned.
std::string RsaBlock(const std::string& hex) { return hex + Times(128 - Hex(hex).size(), "00"); }

// Starts secure messaging on the same rig just before the operation, so the script of such a case
// begins with the operation's own commands. Checks made by the wrapped operation see the context
// with the channel in place, which is why it wraps Select or Control and not the other way round.
Operation Secure(const Operation& operation) {
  return [=](ScriptedRig& rig) {
    rig.StartSecureMessaging();
    return operation(rig);
  };
}

// An operation with an output, which must be `expected` if it succeeds.
template <typename Call>
Operation Giving(const std::string& expected, Call call) {
  // The output is compared on success alone, so a failing case can leave `expected` empty. A case
  // that succeeds must state its output, or the comparison with nothing fails. Both sides pass
  // through Hex or ToHex, which lets `expected` contain spaces.
  return [=](ScriptedRig& rig) {
    // The room of 400 bytes is part of a test: a signature of 401 bytes must be refused for lack
    // of room. Changing this number means changing that case too.
    Output out(400);
    const uint32_t rc = call(rig.ctx, out.Data(), &out.length);
    if (rc == kOk) {
      EXPECT_EQ(ToHex(out.Get()), ToHex(Hex(expected)));
    }
    return rc;
  };
}

// Drv_GenRandom takes a length but reports none, so the lambda stores the requested length in
// `size` while it builds the arguments. Without that, Giving would not compare exactly the bytes
// that were asked for.
Operation Random(uint32_t length, const std::string& expected = "") {
  return Giving(expected, [=](auto ctx, uint8_t* out, uint32_t* size) {
    return Drv_GenRandom(ctx, out, *size = length);
  });
}

// `flags_after` covers the three lowest flag bits. In these cases 6 goes with a channel that
// stands and 2 with a selection that ends without one although it was wanted. The bits above them
// hold two bytes from the agreement, so they are masked out here. An id of 0 selects file A312 and
// 0xDDFF selects DF20, as the scripts spell out.
Operation Select(uint32_t id, uint32_t flags_after) {
  return [=](ScriptedRig& rig) {
    const uint32_t rc = Drv_Select(rig.ctx, id);
    EXPECT_EQ(rig.context.flags & 7, flags_after);
    // The reset count is compared for other identifiers as well, so a reset that creeps into an
    // ordinary selection is noticed.
    EXPECT_EQ(rig.resets, id == kResetAndSelectRoot ? 1 : 0);
    return rc;
  };
}

// Fixes how a plain exchange treats its status word. A bare 6108 is followed by 00 C0 00 00 08,
// which fetches the 8 bytes. A second 61xx, or one that comes behind data, is returned as the
// card's error and not followed. A reply of one byte cannot hold a status word and gives a code of
// its own.
TEST(Wire, Exchange) {
  const Operation random = Random(8, "0102030405060708");
  // The transport is taken away after the rig has been built, so the empty script shows that the
  // missing transport is found before a command goes out.
  const Operation unbound = [=](ScriptedRig& rig) {
    rig.context.transport = nullptr;
    return random(rig);
  };
  const std::string ask = kChallenge.command;
  RunCases({
      {"61xx is followed", random, {{ask, "6108"}, {"00 C0 00 00 08", kChallenge.reply}}},
      {"only once", random, {{ask, "6110"}, {"00 C0 00 00 10", "6108"}}, CardError(0x6108)},
      {"and not behind data", random, {{ask, "AABB 6108"}}, CardError(0x6108)},
      {"no status word", random, {{ask, "90"}}, 0xE0DFFFFF},
      {"transport failure", random, {{ask, kTransportFails}}, kErrNotTransacted},
      {"no transport", unbound, {}, kErrNoTransport},
  });
}

// The challenge command has 5 bytes and fills one padded block, hence the length 0008. The reply
// of the first case has two blocks: the 8 random bytes, then the padded status word 9000. That
// second block returns by itself as the reply to the empty command.
TEST(Wire, Envelope) {
  const Operation random = Secure(Random(8, "0102030405060708"));
  // A reply that decrypts to bad padding must also cost the session key, so the 16 key bytes are
  // expected to be zero after the failure. Returning an error while keeping the key would fail
  // here.
  const Operation loses_key = [=](ScriptedRig& rig) {
    const uint32_t rc = random(rig);
    EXPECT_EQ(ToHex(rig.context.session_key), Times(16, "00"));
    return rc;
  };
  // Running an empty command is the smallest use of the envelope. Padding still gives it a full
  // block, and a reply with nothing but an inner status word is enough for success.
  const Operation empty_command = Secure([](Rig& rig) { return CApduExchange(rig.ctx).Run({}); });
  const std::string ask = "E0 FE 00 07 00 0008 BFE3C35EF3F32872";
  // An outer 9000 is not success by itself: the reply must hold whole blocks, so neither 0 nor 12
  // bytes pass. An inner error such as 6A82 is reported as the card's, while a broken envelope or
  // a lost exchange gives kErrFailed. An inner 9001 makes the driver agree on a new key, and when
  // that is refused twice the caller gets the status of the agreement, 6D00.
  RunCases({
      {"success", random, {{ask, "118199C3180EEB27816433D1B73F7EB0 9000"}}},
      {"inner 6A82", random, {{ask, "D8A3A17EBD22A43B 9000"}}, CardError(0x6A82)},
      {"outer 6988", random, {{ask, "6988"}}, kErrFailed},
      {"transport failure", random, {{ask, kTransportFails}}, kErrFailed},
      {"bad padding", loses_key, {{ask, "948A43F98A834F7E 9000"}}, kErrFailed},
      {"inner 9001 renews",
       random,
       {{ask, "2FC15B88BB2BCB95 9000"}, kRefusedAgreement, kReadDeviceKey, kRefusedAgreement},
       CardError(0x6D00)},
      {"empty command",
       empty_command,
       {{"E0 FE 00 07 00 0008 FDF2E174492922F8", "816433D1B73F7EB0 9000"}}},
      {"no reply is no success",
       empty_command,
       {{"E0 FE 00 07 00 0008" + Times(8, "??"), "9000"}},
       kErrFailed},
      {"nor are 12 bytes",
       empty_command,
       {{"E0 FE 00 07 00 0008" + Times(8, "??"), Times(12, "11") + "9000"}},
       kErrFailed},
  });
}

TEST(Wire, SelectionStartsAndRenewsSecureMessaging) {
  const std::string plain = "00 A4 00 00 02 A312";
  // This is the selection of `plain`, whose 7 bytes are padded to 8 and encrypted. The cases that
  // use both strings show whether the driver spoke through the channel or in the clear.
  const std::string sealed = "E0 FE 00 07 00 0008 19EC3C2F7F6A5E69";
  // An accepted agreement differs from the refused one in the reply alone. The command, with its
  // 16 open bytes, stays the same, so it is taken from the shared step.
  const auto agreement = [](const std::string& reply) {
    return Step{kRefusedAgreement.command, reply};
  };
  // With the length at zero the context holds no device key, so the driver has to read one before
  // it can agree. If the agreement is then refused, the key is not read again, since it has just
  // come from the token. The retry is for a key that was kept from earlier.
  const auto without_device_key = [](uint32_t flags_after) {
    return [=](ScriptedRig& rig) {
      rig.context.device_key_length = 0;
      return Select(0, flags_after)(rig);
    };
  };
  // The first two bytes of the reply, 8142, are kept above the three flag bits, as 0x8142 << 3.
  // All 16 bits are set beforehand, so a driver that merely ORs the new bytes in would leave FFFF
  // and fail. The flag kContextOpenPerOperation must survive, which makes the low bits 7 instead
  // of 6.
  const Operation keeps_both_bytes = [](ScriptedRig& rig) {
    rig.context.flags = 0xFFFF << 3 | kContextOpenPerOperation;
    const uint32_t rc = Drv_Select(rig.ctx, 0);
    EXPECT_EQ(rig.context.flags, 0x81U << 11 | 0x42 << 3 | 7);
    return rc;
  };
  const std::string read_key = "E0 B4 01 1B 02 2000";
  // The key read after the refusal must replace the one in the context. Otherwise the next
  // agreement would start again under the key that this token has already turned down.
  const Operation another_token = [](ScriptedRig& rig) {
    const uint32_t rc = Select(0, 6)(rig);
    EXPECT_EQ(ToHex(Bytes(rig.context.device_key).first(rig.context.device_key_length)),
              Times(128, "C2"));
    return rc;
  };
  // A selection that worked stays a success even if no agreement can be made; just the flags tell
  // the difference. A complete agreement has 18 bytes, two and then 16, so the reply of 10 bytes
  // is not accepted, and a device key of 257 bytes leads to no agreement. After a broken envelope
  // the selection is repeated in the clear, and the error of that second attempt counts. The
  // identifier 0x1A312 is refused and not cut down to A312.
  RunCases({
      {"agreement",
       keeps_both_bytes,
       {{plain, "9000"}, agreement("8142" + Times(16, "11") + "9000")}},
      {"refused agreement",
       Select(0, 2),
       {{plain, "9000"}, kRefusedAgreement, kReadDeviceKey, kRefusedAgreement}},
      {"refused under the kept key, made under the new one",
       another_token,
       {{plain, "9000"},
        kRefusedAgreement,
        {read_key, Times(128, "C2") + "9000"},
        agreement("8142" + Times(16, "11") + "9000")}},
      {"refused under the kept key, whose successor is not given",
       Select(0, 2),
       {{plain, "9000"}, kRefusedAgreement, {read_key, "6A88"}}},
      {"short agreement",
       Select(0, 2),
       {{plain, "9000"}, agreement("0100" + Times(8, "11") + "9000")}},
      {"device key first",
       without_device_key(2),
       {{plain, "9000"}, {read_key, Times(128, "C1") + "9000"}, kRefusedAgreement}},
      {"oversized device key",
       without_device_key(2),
       {{plain, "9000"}, {read_key, Times(257, "C1") + "9000"}}},
      {"root", Select(0xDDFF, 0), {{"00 A4 00 00 02 DF20", "6A82"}}, CardError(0x6A82)},
      {"missing file keeps the channel",
       Secure(Select(0, 6)),
       {{sealed, "D8A3A17EBD22A43B 9000"}},
       CardError(0x6A82)},
      {"broken envelope is agreed anew",
       Secure(Select(0, 2)),
       {{sealed, "6988"}, {plain, "9000"}, kRefusedAgreement, kReadDeviceKey, kRefusedAgreement}},
      {"or before the next command",
       Secure(Select(0, 2)),
       {{sealed, "6988"}, {plain, "6A82"}},
       CardError(0x6A82)},
      {"unless the token is gone",
       Secure(Select(0, 6)),
       {{sealed, kTransportFails}, {plain, kTransportFails}},
       kErrNotTransacted},
      {"identifier beyond 16 bits", Select(0x1A312, 0), {}, kErrBadArgument},
  });
}

// Unlike a selection, a command that is meant for the envelope has to fail if the agreement does.
// The cipher command would carry key and data, and it appears in none of these scripts: a driver
// that fell back to the clear would send a command the script does not hold.
TEST(Wire, CommandForTheEnvelopeIsNotSentWithoutAKey) {
  // As a selection leaves the channel when the token has refused a new agreement.
  const Operation agreeing = [](ScriptedRig& rig) {
    rig.StartSecureMessaging();
    // Clearing this one flag leaves the wish for a channel in place but no active channel. That is
    // the state in which the driver must agree before it sends the command.
    rig.context.flags &= ~kContextSecureActive;
    Output out;
    return Drv_SymmetricCipher(rig.ctx, kCipherEncrypt, kCipherSsf33 | kCipherEcb,
                               Buffer(16, 0x4B).data(), Buffer(16, 0xDD).data(), 16, out.Data(),
                               &out.length);
  };
  // Captures `agreeing` by reference, which works because the cases run before the test body ends.
  // With no device key the first command is the one that reads it, and its refusal, 6A88, becomes
  // the result.
  const Operation without_device_key = [&](ScriptedRig& rig) {
    rig.context.device_key_length = 0;
    return agreeing(rig);
  };
  const std::string agree = kRefusedAgreement.command;
  RunCases({
      {"refused agreement",
       agreeing,
       {kRefusedAgreement, kReadDeviceKey, kRefusedAgreement},
       CardError(0x6D00)},
      {"token gone", agreeing, {{agree, kTransportFails}}, kErrNotTransacted},
      {"device key refused",
       without_device_key,
       {{"E0 B4 01 1B 02 2000", "6A88"}},
       CardError(0x6A88)},
  });
}

// Long transfers are split: reads at 238 bytes (EE) and writes at 235 (EB). Each following command
// must carry on where the last one stopped.
TEST(Wire, RandomBytesAndFiles) {
  const auto read = [](uint32_t id, uint32_t offset, uint32_t length, const std::string& data) {
    return Giving(data, [=](auto ctx, uint8_t* out, uint32_t* size) {
      return Drv_ReadBinary(ctx, id, offset, *size = length, out);
    });
  };
  // The data is decoded once and owned by the operation, so the pointer given to the driver stays
  // valid during the call. The file identifier 0 sends no selection here, whereas Drv_Select takes
  // 0 for file A312.
  const auto update = [](uint32_t offset, const std::string& hex) {
    return [=, data = Hex(hex)](Rig& rig) {
      return Drv_UpdateBinary(rig.ctx, 0, offset, Size32(data), data.data());
    };
  };
  // Two pieces of exactly the write limit in different letters show both the split and the order.
  // The first goes to offset 10, the second to 10 + 235 = 245, which is 00F5. In the same way a
  // read of 239 bytes at 0102 continues with one byte at 01F0.
  const std::string a = Times(235, "AA");
  const std::string b = Times(235, "BB");
  // Random bytes come in challenges of 8, so 20 bytes take three of them, with the last cut to 4.
  // A challenge of 4 bytes fails even when 4 are wanted. Offsets may reach the end of the 16-bit
  // range but not pass it: one byte at FFFF is written, 470 bytes at FF80 are refused before the
  // first piece goes out. Adding 2 to 0xFFFFFFFF would wrap to 1 in 32 bits, and that read is
  // refused as well.
  RunCases({
      {"20 random bytes",
       Random(20, Times(2, "0102030405060708") + "01020304"),
       {kChallenge, kChallenge, kChallenge}},
      {"short challenge", Random(4), {{kChallenge.command, "01020304 9000"}}, kErrFailed},
      {"239 bytes",
       read(0, 0x0102, 239, Times(238, "AA") + "BB"),
       {{"00 B0 0102 EE", Times(238, "AA") + "9000"}, {"00 B0 01F0 01", "BB 9000"}}},
      {"no bytes",
       read(0xA311, 0, 0, ""),
       {kSelectSettings, kRefusedAgreement, kReadDeviceKey, kRefusedAgreement}},
      {"short read", read(0, 0, 2, ""), {{"00 B0 0000 02", "AA 9000"}}, kErrFailed},
      {"long read", read(0, 0, 2, ""), {{"00 B0 0000 02", "AABBCC 9000"}}, kErrFailed},
      {"470 bytes",
       update(10, a + b),
       {{"00 D6 000A EB" + a, "9000"}, {"00 D6 00F5 EB" + b, "9000"}}},
      {"refusal ends it", update(10, a + b), {{"00 D6 000A EB" + a, "6B00"}}, CardError(0x6B00)},
      {"last byte", update(0xFFFF, "AA"), {{"00 D6 FFFF 01 AA", "9000"}}},
      {"write that would wrap", update(0xFF80, a + b), {}, kErrBadArgument},
      {"read that would wrap", read(0, 0xFFFFFFFF, 2, ""), {}, kErrBadArgument},
  });
}

// `after` is the start of the argument afterwards; the record must differ from zeros by `change`.
Operation Control(uint32_t code, const std::string& argument, const std::string& after = "",
                  size_t offset = 0, const std::string& change = "") {
  // An empty `argument` passes a null pointer, which is a case of its own: codes 4 and 5 then
  // write their result to the token record. Any other text is extended with zeros to 256 bytes, so
  // a reply can be written back into the same buffer.
  return [=](ScriptedRig& rig) {
    Buffer io = Hex(argument);
    io.resize(256);
    const uint32_t rc = Drv_Control(rig.ctx, code, argument.empty() ? nullptr : io.data());
    // `after` may run past the expected result to show where writing stops. For code 4 it ends in
    // 00 although the token sent a fifth byte, 55, so that byte must not reach the caller.
    EXPECT_EQ(ToHex(Bytes(io).first(Hex(after).size())), ToHex(Hex(after)));
    // The expected record is `offset` zeros, then `change`, then zeros to the end. Comparing all
    // of it catches a value written to the wrong field, as well as a change after a command that
    // the token refused.
    Buffer record = Join(Buffer(offset), Hex(change));
    record.resize(sizeof(TokenInfo));
    EXPECT_EQ(ToHex(BytesOf(rig.info)), ToHex(record));
    return rc;
  };
}

// The codes that store settings send two commands through the envelope, the selection of A311 and
// then the write. Code 27 reads the device key in the clear even with a channel in place. Code 28
// succeeds although the agreement it makes is refused.
TEST(Wire, ControlCodes) {
  const auto write = [](const std::string& command, const std::string& reply = "9000") {
    return Script{InEnvelope(kSelectSettings.command, "9000"), InEnvelope(command, reply)};
  };
  // Code 99 sends nothing. It closes the device if the context is opened per operation and
  // otherwise leaves it open, so the number of closes is the thing to compare.
  const auto end_of_command = [](uint32_t flags, int closes) {
    return [=](Rig& rig) {
      rig.context.flags = flags;
      const uint32_t rc = Drv_Control(rig.ctx, 99, nullptr);
      EXPECT_EQ(rig.closes, closes);
      return rc;
    };
  };
  // All bits of the mode flags are set beforehand, yet the data of the command holds just 80 and
  // 40 beside the mode 09. The remaining bits must not be passed on to the token.
  const Operation keeps_mode_flag = [](Rig& rig) {
    rig.info.device.mode_flags = 0xFF;
    uint8_t mode = 9;
    return Drv_Control(rig.ctx, 302, &mode);
  };
  const std::string label = Times(32, "4C");
  // For the codes that write to the file, the offset in the record is 164 more than the offset in
  // the file: the label is at 168 and 4, and the word of code 2 at 328 and 00A4, which is 164. A
  // field moved in one place has to move in the other.
  const std::string word = "11223344";
  const std::string status = "0006050301000000";
  // The last argument of Control is what the record must hold, so "6 refused", which gives none,
  // demands an unchanged record. Of the 8 status bytes of code 5 the first 4 go to the record at
  // 388, just before the word of code 4 at 392. Code 22 sends one byte of its argument but records
  // two. Code 203 puts a length byte in front of its data both ways, so a reply of 256 bytes
  // cannot be expressed and fails.
  RunCases({
      {"1", Secure(Control(1, label, "", 168, label)), write("00 D6 0004 20" + label)},
      {"2", Secure(Control(2, word, "", 328, word)), write("00 D6 00A4 04" + word)},
      {"3", Secure(Control(3, word, "", 336, word)), write("00 D6 00AC 04" + word)},
      {"6", Secure(Control(6, word, "", 264, word)), write("00 D6 0064 04" + word)},
      {"6 refused", Secure(Control(6, word)), write("00 D6 0064 04" + word, "6982"),
       CardError(0x6982)},
      {"4", Control(4, "00", word + "00"), {{"10 F6 00 11 04", word + "55 9000"}}},
      {"4 to the record", Control(4, "", "", 392, word), {{"10 F6 00 11 04", word + "9000"}}},
      {"5", Control(5, "00", status), {{"10 F6 00 10 04", status + "9000"}}},
      {"5 to the record",
       Control(5, "", "", 388, "00060503"),
       {{"10 F6 00 10 04", status + "9000"}}},
      {"5 short", Control(5, "00", "0000"), {{"10 F6 00 10 04", word + "9000"}}, kErrFailed},
      {"5 long",
       Control(5, "00", "00"),
       {{"10 F6 00 10 04", Times(17, "11") + "9000"}},
       kErrFailed},
      {"8, and not to the record",
       Control(8, "00", Times(128, "11")),
       {{"F0 F6 00 00 00", Times(128, "11") + "9000"}}},
      {"20", Control(20, "03"), {{"E0 44 00 03 00", "9000"}}},
      {"22", Control(22, word, "", 342, "1122"), {{"F0 FE 00 02 01 11", "9000"}}},
      {"27 in the clear", Secure(Control(27, "")), {{"E0 B4 01 1B 02 2000", "C1 9000"}}},
      {"27 empty", Control(27, ""), {{"E0 B4 01 1B 02 2000", "9000"}}, kErrFailed},
      {"28", Control(28, ""), {kRefusedAgreement, kReadDeviceKey, kRefusedAgreement}},
      {"99", end_of_command(kContextOpenPerOperation, 1), {}},
      {"99 leaves others open", end_of_command(0, 0), {}},
      {"203", Control(203, "02 AABB", "03 010203"), {{"F0 F8 00 02 02 AABB", "010203 9000"}}},
      {"203 long", Control(203, "00"), {{"F0 F8 00 02 00", Times(256, "11") + "9000"}}, kErrFailed},
      {"301", Control(301, ""), {}},
      {"302", keeps_mode_flag, {{"F0 F2 00 05 08 09 80 00000000 40 00", "9000"}}},
      {"7", Control(7, ""), {}, kErrBadArgument},
  });
  // These codes need an argument and must refuse a null pointer before they send anything. Codes 4
  // and 5 are absent because null has a meaning for them.
  for (const uint32_t code : {1, 2, 3, 6, 8, 20, 22, 203, 302, 303}) {
    RunCases({{"no argument for " + std::to_string(code), Control(code, ""), {}, kErrBadArgument}});
  }
}

// Neither 129 nor 67 bytes of device information are accepted, while 128 are. After that the two
// counters are optional, since their refusal does not stop the reading, but the selection of A310
// is required and its error is returned.
TEST(Wire, DeviceInformationMustFitItsPlace) {
  const Operation read = [](Rig& rig) {
    const uint32_t rc = Drv_ReadTokenInfo(rig.ctx);
    // The features must still be zero in the third case too, where the device information itself
    // had arrived: a reading that fails later on does not leave them half filled.
    EXPECT_EQ(ToHex(BytesOf(rig.info.features)), Times(18, "00"));
    return rc;
  };
  const std::string ask = "F0 F6 00 00 00";
  RunCases({
      {"long", read, {{ask, Times(129, "11") + "9000"}}, kErrFailed},
      {"short", read, {{ask, Times(67, "11") + "9000"}}, kErrFailed},
      {"refused counters are passed over",
       read,
       {{ask, Times(128, "11") + "9000"},
        {"10 F6 00 10 04", "6D00"},
        {"10 F6 00 11 04", "6D00"},
        {"00 A4 00 00 02 A310", "6A82"}},
       CardError(0x6A82)},
  });
}

// The eight bytes all differ, so a scrambler that used one of them in place of another would give
// different output. The scrambler test later changes them one at a time.
const PinScrambleKey kScrambleKey = {1, 2, 3, 4, 0x50, 0x60, 0x70, 0x80};

// Scrambling turns each byte of the PIN into four, so the buffer is sized for that before the
// call. A PIN of 2 bytes gives 8.
Buffer Scrambled(std::string_view pin) {
  Buffer scrambled(4 * pin.size());
  ScramblePin(kScrambleKey, Text(pin), scrambled);
  return scrambled;
}

Operation Verify(uint32_t type, const Buffer& pin) {
  return [=](Rig& rig) {
    rig.context.pin_scramble_key = kScrambleKey;
    const uint32_t rc = Drv_VerifyPin(rig.ctx, type, pin.data(), Size32(pin));
    // The scramble key serves for one user PIN. It must be wiped whatever the outcome, even when
    // the scrambled PIN is malformed and no command is sent. Verifying the administrator PIN
    // leaves it as it was.
    EXPECT_EQ(rig.context.pin_scramble_key == PinScrambleKey{}, type != kAdminPin);
    return rc;
  };
}

Operation Change(uint32_t type, const Buffer& from, const Buffer& to) {
  return [=](Rig& rig) {
    rig.context.pin_scramble_key = kScrambleKey;
    return Drv_ChangePin(rig.ctx, type, from.data(), Size32(from), to.data(), Size32(to));
  };
}

// The administrator PIN does not travel in the clear but as a cryptogram over a challenge. The
// card's answer is passed on as it stands, so 63C4 comes back directly and no counter is read.
TEST(Wire, AdministratorCommands) {
  const auto unblock = [](const Buffer& key, const Buffer& pin) {
    return [=](Rig& rig) {
      return Drv_UnblockPin(rig.ctx, 0, key.data(), Size32(key), pin.data(), Size32(pin));
    };
  };
  // The change asks for a challenge of 4 bytes, not 8. Its 1C (28) bytes are 24 of ciphertext and
  // 4 of MAC, and the unblocking sends 4 bytes followed by 16. An unblocking key or a PIN of 17
  // bytes is refused before a challenge is requested.
  RunCases({
      {"authentication",
       Verify(kAdminPin, Text("654321")),
       {kChallenge, {"00 82 00 00 08 9018757ABD628E7A", "63C4"}},
       CardError(0x63C4)},
      {"change under a retail MAC",
       Change(kAdminPin, Text("12345678"), Text("abcdefghij")),
       {{"00 84 00 00 04", "01020304 9000"},
        {"84 D4 01 01 1C C1DD28FACFEC1EB96DE37777594ECD6B9FE25A3A8E77646E D95F2028", "9000"}}},
      {"unblocking",
       unblock(Text("12345678"), Text("654321")),
       {kChallenge, {"80 5E 00 00 14 3C277BCB 676665646362AEA0A6A4A6A0A6A4A6A8", "9000"}}},
      {"with too long a PIN", unblock(Buffer(8), Buffer(17)), {}, kErrBadArgument},
      {"with too long a key", unblock(Buffer(17), Buffer(8)), {}, kErrBadArgument},
  });
}

// The counter is read before and after the command, and the result comes from comparing the two
// with the status word. The order matters: the challenge must be fresh when the block is built,
// and the first reading must precede the attempt.
TEST(Wire, UserPinOutcomeComesFromTheCounter) {
  const Operation verify = Verify(kUserPin, Text("12"));
  const Operation change = Change(kUserPin, Text("12"), Text("34"));
  // The block is the PIN directly followed by the challenge of 8 bytes. A change puts a zero byte
  // between the old and the new PIN, since the token could not tell otherwise where one ends.
  // Scrambled input must lead to the same blocks, which is why those cases reuse the script.
  const std::string verification = "84 20 00 00 00 0080" + RsaBlock("3132 0102030405060708");
  const std::string changing = "84 24 00 00 80" + RsaBlock("3132 00 3334 0102030405060708");
  const auto script = [](const std::string& command, const std::string& reply, const Step& after) {
    return Script{UserTries("05"), kChallenge, {command, reply}, after};
  };
  const std::string query = UserTries("").command;
  // With 5 tries before and 2 after, the status 6300 becomes 63C2, and with none left it becomes
  // 6983. If the counter has not moved, the status or the transport error is returned unchanged. A
  // 9000 counts as success when the counter stands at its maximum of 6; at 5 the change reports
  // 63C5. After 6931 the counter is not read again, and a counter that cannot be read is an error
  // even behind a 9000.
  RunCases({
      {"right", verify, script(verification, "9000", UserTries("06"))},
      {"scrambled", Verify(kUserPin | kPinScrambled, Scrambled("12")),
       script(verification, "9000", UserTries("06"))},
      {"wrong", verify, script(verification, "6300", UserTries("02")), CardError(0x63C2)},
      {"blocked", verify, script(verification, "63C0", UserTries("00")), CardError(0x6983)},
      {"refused", verify, script(verification, "6985", UserTries("05")), CardError(0x6985)},
      {"lost", verify, script(verification, kTransportFails, UserTries("05")), kErrNotTransacted},
      {"6931", verify, {UserTries("05"), kChallenge, {verification, "6931"}}, CardError(0x6931)},
      {"no counter before", verify, {{query, "6F00"}}, CardError(0x6F00)},
      {"no counter after", verify, script(verification, "9000", {query, "6F00"}),
       CardError(0x6F00)},
      {"short counter", verify, script(verification, "9000", {query, "0006 9000"}), kErrFailed},
      {"no challenge",
       verify,
       {UserTries("05"), {kChallenge.command, kTransportFails}},
       kErrNotTransacted},
      {"broken scrambling", Verify(kUserPin | kPinScrambled, Buffer(7)), {}, kErrBadArgument},
      {"change", change, script(changing, "9000", UserTries("06"))},
      {"scrambled change", Change(kUserPin | kPinScrambled, Scrambled("12"), Scrambled("34")),
       script(changing, "9000", UserTries("06"))},
      {"change below the maximum", change, script(changing, "9000", UserTries("05")),
       CardError(0x63C5)},
  });
}

TEST(Wire, Initialisation) {
  const auto initialise = [](uint32_t features, uint8_t pin_flags, const Buffer& user_pin,
                             const TokenInitParams& rest) {
    // The parameters are copied before the PIN is filled in, so a case can be run without altering
    // `rest`. The key and the administrator PIN are held by pointer, and their buffers must
    // outlive the run, as those in the test body do.
    return [=](Rig& rig) {
      rig.info.features.flags = features;
      rig.info.user_pin.flags = pin_flags;
      rig.context.pin_scramble_key = kScrambleKey;
      TokenInitParams params = rest;
      params.user_pin = user_pin.data();
      params.user_pin_length = Size32(user_pin);
      return Drv_InitializeToken(rig.ctx, &params);
    };
  };
  const Buffer key = Hex("404142434445464748494A4B4C4D4E4F");
  // Longer than the PIN on purpose. With a length of 6 the cryptogram must equal the one for
  // "654321" in the administrator test, which shows that the bytes behind the given length are
  // ignored. A length of 17 is refused.
  const Buffer admin = Text("654321 and eleven more");
  const Step plain = {"E0 F0 00 00 00", "9000"};
  const auto wrapped = [](const std::string& pin) {
    return Step{"E0 F0 00 00 80" + RsaBlock(pin + "0102030405060708"), "9000"};
  };
  // The features decide who authenticates and how: the same key is used with 00 82 00 01 under
  // 0x1800 and with 00 82 00 00 under 0x800. The flag 0x10000 skips authentication. The length of
  // the user PIN decides whether it is scrambled: 31 bytes are taken as they are, 32 are
  // unscrambled to 8. The PIN is then sent in a block with a new challenge.
  RunCases({
      {"own key",
       initialise(0x1800, 0, {}, {.authentication_key = key.data()}),
       {kChallenge, {"00 82 00 01 08 0E9A7741E84385BE", "9000"}, plain}},
      {"refused key",
       initialise(0x800, 0, {}, {.authentication_key = key.data()}),
       {kChallenge, {"00 82 00 00 08 0E9A7741E84385BE", "6300"}},
       CardError(0x6300)},
      {"administrator",
       initialise(0x1800, 0, {}, {.admin_pin_length = 6, .admin_pin = admin.data()}),
       {kChallenge, {"00 82 00 00 08 9018757ABD628E7A", "9000"}, plain}},
      {"long administrator PIN",
       initialise(0x800, 0, {}, {.admin_pin_length = 17, .admin_pin = admin.data()}),
       {},
       kErrBadArgument},
      {"nobody", initialise(0x800, 1, {}, {.flags = 0x10000}), {plain}},
      {"31 bytes", initialise(0, 3, Buffer(31, 0x39), {}), {kChallenge, wrapped(Times(31, "39"))}},
      {"32 scrambled bytes",
       initialise(0, 3, Scrambled("99999999"), {}),
       {kChallenge, wrapped(Times(8, "39"))}},
      {"no challenge",
       initialise(0, 3, Text("1"), {}),
       {{kChallenge.command, "6985"}},
       CardError(0x6985)},
  });
}

Buffer Blob(uint32_t magic, const std::vector<std::string>& components) {
  // The filler EE marks bytes that no component has set. It shows up in the command for the SM2
  // pair, where 65 bytes are sent from a slot that was given 64, so the expected text has EE
  // behind the point.
  Buffer blob(magic == kKeyPairMagic ? kKeyPairBlobSize : kPublicKeyBlobSize, 0xEE);
  StartKeyBlob(blob, magic);
  for (size_t i = 0; i < components.size(); ++i) {
    // Slots are counted from 1. An empty component is still entered with length 0, which lets a
    // list skip a slot, as the SM2 pair does to reach the fourth.
    PutKeyBlobComponent(blob, KeySlot{i + 1}, Hex(components[i]));
  }
  return blob;
}

TEST(Wire, KeyImport) {
  const auto load = [](uint32_t flags, const Buffer& blob) {
    return
        [=](Rig& rig) { return Drv_ImportKeyPair(rig.ctx, 5, flags, blob.data(), Size32(blob)); };
  };
  const std::string n = Times(128, "C1");
  const std::string big = Times(256, "C1");
  const std::string xy = Times(64, "A1");
  // The small components differ so that their order can be read from the command. The third, 33,
  // is not sent, and the eighth, 88, goes out under tag 06 before the sixth and the seventh under
  // 07 and 08.
  const Buffer pair = Blob(kKeyPairMagic, {n, "010001", "33", "4444", "55", "66", "77", "88"});
  Buffer overlong = pair;
  // The lengths follow the four bytes of the magic as little-endian words, so byte 17 is the
  // second byte of the fourth length. Setting it to 1 turns 2 into 258.
  overlong[17] = 1;  // the length of p reaches into the next slot
  // The public exponent is padded on the left to 4 bytes, 03 becoming 00000003, so one of 5 bytes
  // is refused. An SM2 private value of 31 bytes gets a leading zero. The magic has to match the
  // parts that the flags ask for, which is why a pair cannot be imported as a public key. All
  // refusals come before a command, including that of a key whose parts are small enough singly
  // but too long together.
  RunCases({
      {"RSA pair",
       load(0x30000, pair),
       {{"E0 48 00 00 0000A1 05 10 010080" + n +
             "020004 00010001 040002 4444 050001 55 060001 88 070001 66 080001 77",
         "9000"}}},
      {"RSA-2048 public part",
       load(0x20000, Blob(kPublicKeyMagic, {big, "03"})),
       {{"E0 48 00 00 00010C 05 20 010100" + big + "020004 00000003", "9000"}}},
      {"SM2 pair",
       load(0x30010, Blob(kKeyPairMagic, {xy, "", "", Times(31, "D1")})),
       {{"E0 48 00 00 000069 05 84 010041" + xy + "EE 040020 00" + Times(31, "D1"), "9000"}}},
      {"wrong magic", load(0x20000, pair), {}, kErrInconsistent},
      {"no header", load(0x30000, Text("ME 9")), {}, kErrInconsistent},
      {"length beyond its slot", load(0x30000, overlong), {}, kErrBadArgument},
      {"long exponent",
       load(0x20000, Blob(kPublicKeyMagic, {n, "0100000001"})),
       {},
       kErrBadArgument},
      {"RSA-512", load(0x20000, Blob(kPublicKeyMagic, {xy, "03"})), {}, kErrBadArgument},
      {"too much for one command",
       load(0x30000, Blob(kKeyPairMagic, {big, "03", big, big, big, big, big, big})),
       {},
       kErrBadArgument},
  });
}

TEST(Wire, KeyGenerationAndExport) {
  const auto generate = [](uint32_t algorithm, uint32_t number, uint32_t bits) {
    return [=](Rig& rig) { return Drv_GenerateKeyPair(rig.ctx, algorithm, number, bits, 0); };
  };
  // One attempt generates a key, then reads its modulus and its exponent. The test block 5A5A
  // passes and 5A5B does not.
  const auto attempt = [](const std::string& n, const std::string& test_block) {
    return Script{{"E0 46 00 02 02 01 10", test_block + "9000"},
                  {"E0 B4 01 02 02 2000", n + "9000"},
                  {"E0 B4 02 02 02 2000", "010001 9000"}};
  };
  const Script good = attempt("C1C1", "5A5A");
  const Script bad = attempt("C1C1", "5A5B");
  // A modulus that starts with 7F has its top bit clear and is shorter than the size that was
  // asked for. It costs an attempt even though its test block is right.
  const Script short_modulus = attempt("7FC1", "5A5A");
  const auto all = [](std::initializer_list<Script> scripts) {
    Script joined;
    for (const Script& script : scripts) joined.insert(joined.end(), script.begin(), script.end());
    return joined;
  };
  // `before` fills the buffer ahead of the call, because an export under another key reads its
  // request from the place where it later writes the result. `after` is compared as a prefix on
  // failure too, so a case can show what a refused export leaves in the buffer.
  const auto exported = [](uint32_t flags, const std::string& before, const std::string& after) {
    return [=](Rig& rig) {
      Output out(768);
      CopyBytes(out.room, Hex(before));
      const uint32_t rc = Drv_ExportKey(rig.ctx, 2, flags, out.Data(), &out.length);
      EXPECT_TRUE(ToHex(out.Get()).starts_with(ToHex(Hex(after)))) << ToHex(out.Get());
      return rc;
    };
  };
  const std::string request = "00000000 03000000 02000000 AABB";
  // The size byte is the number of bits divided by 64: 1024 gives 10 and 2048 gives 20. An RSA
  // size of 0x84 * 64 would give 84, the byte for SM2, and must be refused. A key number of 0x101
  // would be cut to 1. Generation gives up after the fifth bad key, and without a test block in
  // the reply the key is accepted unread. An export of no part sends nothing and clears the two
  // lengths behind the magic.
  RunCases({
      {"SM2", generate(3, 2, 256), {{"E0 46 00 02 02 01 84", "9000"}}},
      {"no test block", generate(0, 2, 2048), {{"E0 46 00 02 02 01 20", "9000"}}},
      {"third attempt", generate(0, 2, 1024), all({bad, short_modulus, good})},
      {"five bad keys", generate(0, 2, 1024), all({bad, bad, bad, bad, bad}), kErrFailed},
      {"unknown algorithm", generate(5, 2, 1024), {}, kErrBadArgument},
      {"bits that spell SM2", generate(0, 2, 0x84 * 64), {}, kErrBadArgument},
      {"number beyond a byte", generate(3, 0x101, 256), {}, kErrBadArgument},
      {"public part", exported(0x20000, "", "4D452033 02000000 03000000"), {good[1], good[2]}},
      {"private part", exported(0x30000, "", "4D452033"), {good[1], good[2]}, kErrBadArgument},
      {"no part", exported(0, Times(16, "11"), "11111111" + Times(8, "00") + "11"), {}},
      {"short point", exported(0x20010, "", "00"), {good[1]}, kErrFailed},
      {"long modulus",
       exported(0x20000, "", "00"),
       {{good[1].command, Times(257, "C1") + "9000"}},
       kErrFailed},
      {"wrapped",
       exported(0x60000, request, "4D452A33 03000000 03000000 010203"),
       {{"E0 22 41 E8 03 030000", "9000"}, {"E0 2A C6 C0 04 0002 AABB", "010203 9000"}}},
      {"wrapped SM2", exported(0x60010, request, request), {}, kErrBadArgument},
      {"wrapped overlong",
       exported(0x60000, "00000000 03000000 FE000000", ""),
       {},
       kErrBadArgument},
  });
}

// For the operations that take a key number and an input.
Operation With(decltype(&Drv_EccDecrypt) operation, const std::string& in,
               const std::string& expected = "") {
  // The key number is 2 throughout, which is where the 02 in the scripts that set a key comes
  // from. The two overloads are told apart by the type of the driver function, so a case names the
  // function and need not say whether it takes flags.
  return Giving(expected, [=, bytes = Hex(in)](auto ctx, uint8_t* out, uint32_t* size) {
    return operation(ctx, 2, bytes.data(), Size32(bytes), out, size);
  });
}

// For those that also take flags.
Operation With(decltype(&Drv_EccSign) operation, uint32_t flags, const std::string& in,
               const std::string& expected = "") {
  return Giving(expected, [=, bytes = Hex(in)](auto ctx, uint8_t* out, uint32_t* size) {
    return operation(ctx, 2, flags, bytes.data(), Size32(bytes), out, size);
  });
}

TEST(Wire, HashByteOfASignature) {
  // The SM2 byte is the RSA byte plus 40 in hex, except in the last row, where the flag 0x400000
  // gives 66 for SM2 but 20 for RSA. Because of that row one column cannot be computed from the
  // other.
  const struct {
    uint32_t flags;
    std::string rsa, sm2;
  } rows[] = {
      {1, "20", "60"},        {0x20000001, "00", "40"}, {0x30000, "20", "60"},
      {0x50000, "21", "61"},  {0x40000, "22", "62"},    {0x20080000, "03", "43"},
      {0x500000, "24", "64"}, {0x400000, "20", "66"},
  };
  const std::string rsa = Times(128, "51");
  const std::string sm2 = Times(64, "51");
  for (const auto& row : rows) {
    // The length 05 counts the key number, the hash byte, a zero byte and the two bytes of data.
    // The signature is then fetched by a second command that carries no data.
    const auto script = [](const std::string& hash_byte, const std::string& signature) {
      return Script{{"E0 22 41 B6 05 02" + hash_byte + "00 AABB", "9000"},
                    {"E0 2A 9E 9A 00", signature + "9000"}};
    };
    RunCases({{"RSA " + row.rsa, With(Drv_RsaSign, row.flags, "AABB", rsa), script(row.rsa, rsa)},
              {"SM2 " + row.sm2, With(Drv_EccSign, row.flags, "AABB", sm2), script(row.sm2, sm2)}});
  }
}

TEST(Wire, RsaAndSignatureLimits) {
  const std::string block = Times(128, "AA");
  const Step for_decryption = {"E0 22 41 B8 03 020000", "9000"};
  // The hash byte is left open since the table of flags covers it. What counts here is the length
  // of the reply.
  const auto signature = [](size_t size) {
    return Script{{"E0 22 41 B6 04 02 ?? 00 AA", "9000"},
                  {"E0 2A 9E 9A 00", Times(size, "51") + "9000"}};
  };
  // With 3 bytes in front, 253 bytes to sign would make 256, one more than a length byte can hold.
  // For decryption 128 bytes go out with a one-byte length; at 129 the length takes three bytes,
  // 000081, and an answer of 128 bytes is then too short. An SM2 signature must have its full 64
  // bytes, so 63 fail.
  RunCases({
      {"128 bytes",
       With(Drv_PrivateDecrypt, block, block),
       {for_decryption, {"E0 2A 80 86 80" + block, block + "9000"}}},
      {"129 bytes, short answer",
       With(Drv_PrivateDecrypt, block + "AA"),
       {for_decryption, {"E0 2A 80 86 000081 AA" + block, block + "9000"}},
       kErrFailed},
      {"257 bytes", With(Drv_PrivateDecrypt, Times(257, "AA")), {}, kErrBadArgument},
      {"encryption",
       With(Drv_PublicEncrypt, "AABB", block),
       {{"E0 22 81 B8 03 020000", "9000"}, {"E0 2A 86 80 03 00 AABB", block + "9000"}}},
      {"246 bytes", With(Drv_PublicEncrypt, Times(246, "AA")), {}, kErrBadArgument},
      {"253 bytes to sign", With(Drv_RsaSign, 0, Times(253, "AA")), {}, kErrBadArgument},
      {"empty signature", With(Drv_RsaSign, 0, "AA"), signature(0), kErrFailed},
      {"signature beyond the room", With(Drv_RsaSign, 0, "AA"), signature(401), kErrFailed},
      {"short SM2 signature", With(Drv_EccSign, 0, "AA"), signature(63), kErrFailed},
  });
}

TEST(Wire, Verification) {
  const auto compare = [](decltype(&Drv_RsaVerify) operation) {
    // The buffer passes in the value to compare with, and `length` gives its size. In the recovery
    // case the flags are 0 and the same parameters receive the recovered value instead.
    return [=](Rig& rig) {
      Buffer data = Hex("D1D2");
      uint32_t length = Size32(data);
      return operation(rig.ctx, 2, 0x10400000, Hex("5152").data(), 2, data.data(), &length);
    };
  };
  const auto rsa = [](const std::string& expected, const std::string& reply) {
    return Script{{"E0 22 81 B6 03 020000", "9000"},
                  {"E0 2A 90 20" + expected, "9000"},
                  {"E0 2A 00 A8 02 5152", reply}};
  };
  // Status 9302 is not final for RSA: the reply may carry the recovered block, and what follows
  // its first zero byte is compared with the data. D1D2 passes, while D1D2D3 or a block without a
  // zero byte keeps the error. Later zeros belong to the value, as in D100D2.
  RunCases({
      {"valid", compare(Drv_RsaVerify), rsa("02 D1D2", "9000")},
      {"equal value", compare(Drv_RsaVerify), rsa("02 D1D2", "01FF00 D1D2 9302")},
      {"longer value", compare(Drv_RsaVerify), rsa("02 D1D2", "0100 D1D2D3 9302"), 0xE0E09302},
      {"no value", compare(Drv_RsaVerify), rsa("02 D1D2", "01FF 9302"), 0xE0E09302},
      {"recovery", With(Drv_RsaVerify, 0, "5152", "D100D2"),
       rsa("23" + Times(0x23, "00"), "01FF00 D100D2 9302")},
      {"SM2",
       compare(Drv_EccVerify),
       {{"E0 22 81 B6 05 02 66 00 D1D2", "9000"}, {"E0 2A 00 A8 02 5152", "9000"}}},
  });
}

TEST(Wire, SymmetricCipher) {
  // The key buffer always has 32 bytes, but SSF33 sends the first 16 and SM1 all of them. The
  // cipher decides how much of the key is read, so a caller must supply enough for it.
  const auto cipher = [](uint8_t direction, uint32_t flags, size_t length) {
    return Giving(Times(length, "CC"), [=](auto ctx, uint8_t* out, uint32_t* size) {
      return Drv_SymmetricCipher(ctx, direction, flags, Buffer(32, 0x4B).data(),
                                 Buffer(length, 0xDD).data(), length, out, size);
    });
  };
  const auto script = [](const std::string& head, size_t key, size_t data, size_t reply) {
    return Script{{head + Times(key, "4B") + Times(data, "DD"), Times(reply, "CC") + "9000"}};
  };
  // Key and data share one command. 16 + 238 bytes make FE and fit the short length, and with 239
  // the total of 255 is already written as 0000FF. The reply must be as long as the data, so 16
  // bytes for 32 fail.
  RunCases({
      {"SSF33-ECB", cipher(1, 0x10002, 238), script("00 8A 00 03 FE", 16, 238, 238)},
      {"255 bytes", cipher(2, 0x10002, 239), script("00 8A 01 03 0000FF", 16, 239, 239)},
      {"SM1-CBC", cipher(2, 0x20001, 16), script("00 8A 81 02 30", 32, 16, 16)},
      {"short reply", cipher(1, 0x20001, 32), script("00 8A 80 02 40", 32, 32, 16), kErrFailed},
      {"too long", cipher(1, 0x20001, 1056), {}, kErrBadArgument},
  });
}

TEST(Wire, Sm2Chains) {
  // Each decryption first sets the key and then asks for the block limit. A limit refused with
  // 6D00 does not stop it, while a limit of 0 does.
  const auto decryption = [](const std::string& limit, Script blocks) {
    blocks.insert(blocks.begin(), {{"E0 22 41 B8 03 020000", "9000"}, {"E0 C2 00 00 00", limit}});
    return blocks;
  };
  const std::string key = "404142434445464748494A4B4C4D4E4F";
  // Replies to the blocks before the last are encrypted under a key that the last reply discloses.
  // The 8 bytes repeated here decrypt under `key` to 11, so the expected output shows 11 for the
  // parts that had to wait and 22 for the part sent in the clear.
  const auto sealed = [](size_t size) { return Times(size / 8, "FA035842F519D637") + "9000"; };
  const std::string first = Times(161, "A1");
  const std::string middle = Times(64, "A2");
  const Step first_block = {"E0 C2 00 01 0000A1" + first, sealed(96)};
  const Step middle_block = {"E0 C2 00 00 000040" + middle, sealed(64)};
  const std::string end = Times(32, "A3");
  // The third and fourth header bytes give the place in the chain: 0003 for a single block, 0001
  // for the first, 0000 for a middle one and 0002 for the last. The message is 97 bytes shorter
  // than the ciphertext: 321 bytes give 224, of which 96 and 64 come encrypted and 64 with the
  // last reply, in front of the 16 key bytes. For the same reason 113 bytes must give 16, and 15
  // are an error.
  RunCases({
      {"within the limit", With(Drv_EccDecrypt, first + middle, Times(128, "22")),
       decryption("00E1 9000",
                  {{"E0 C2 00 03 0000E1" + first + middle, Times(128, "22") + "9000"}})},
      {"too short for a chain", With(Drv_EccDecrypt, Times(192, "A1"), Times(95, "22")),
       decryption("6D00", {{"E0 C2 00 03 0000C0" + Times(192, "A1"), Times(95, "22") + "9000"}})},
      {"193 bytes", With(Drv_EccDecrypt, first + end, Times(96, "11")),
       decryption("6D00", {first_block, {"E0 C2 00 02 000020" + end, key + "9000"}})},
      {"321 bytes",
       With(Drv_EccDecrypt, first + middle + Times(96, "A3"), Times(160, "11") + Times(64, "22")),
       decryption("0080 9000",
                  {first_block,
                   middle_block,
                   {"E0 C2 00 02 000060" + Times(96, "A3"), Times(64, "22") + key + "9000"}})},
      {"no key at the end", With(Drv_EccDecrypt, first + end),
       decryption("6D00", {first_block, {"E0 C2 00 02 000020" + end, Times(15, "40") + "9000"}}),
       kErrFailed},
      {"short message", With(Drv_EccDecrypt, Times(113, "A1")),
       decryption("6D00", {{"E0 C2 00 03 000071" + Times(113, "A1"), Times(15, "22") + "9000"}}),
       kErrFailed},
      {"a limit of 0", With(Drv_EccDecrypt, first), decryption("0000 9000", {}), kErrFailed},
      {"encryption",
       With(Drv_EccEncrypt, Times(96, "A1") + middle + middle,
            Times(161, "C1") + Times(64, "C2") + Times(96, "C3")),
       {{"E0 B4 01 02 02 2000", Times(65, "04") + "9000"},
        {"E0 22 81 B8 03 020000", "9000"},
        {"E0 C2 00 00 00", "0080 9000"},
        {"E0 C2 00 01 000060" + Times(96, "A1"), Times(161, "C1") + "9000"},
        {"E0 C2 00 00 000040" + middle, Times(64, "C2") + "9000"},
        {"E0 C2 00 02 000040" + middle, Times(96, "C3") + "9000"}}},
  });
}

Operation WithUser(const char* script, const Operation& operation) {
  return [=](ScriptedRig& rig) {
    // The user exists just as long as the operation runs, so the next case starts without one. The
    // script is held as a pointer and must outlive the operation; the case passes a literal.
    const PadUser user(script);
    return operation(rig);
  };
}

// The codes differ in the mode that opens the dialogue, 00 to 02, and in the command that follows
// it. 103 then sends 00 24 and 111 sends 00 20, both without data.
TEST(Wire, PinEntryOnThePad) {
  const auto begin = [](const std::string& mode) { return Step{"00 22 01 00 01" + mode, "9000"}; };
  // The poll is repeated unchanged while the token answers 9000, and 90F0 ends it. A success
  // status thus means that nothing is finished yet.
  const Step typed = {"00 22 00 00 01 01", "90F0"};
  const Step not_yet = {typed.command, "9000"};
  // Sent when the entry does not complete, even after the transport has failed. Its answer of 6F00
  // must not replace the reason for the end, so the cases expect the cancellation, the failure or
  // the status that came before.
  const Step end = {"00 22 03 00 01 00", "6F00"};
  RunCases({
      {"101 polls with the same key", Control(101, ""), {begin("00"), not_yet, not_yet, typed}},
      {"102", Control(102, ""), {begin("01"), typed}},
      {"103", Control(103, ""), {begin("02"), typed, {"00 24 00 00 00", "9000"}}},
      {"111", Control(111, ""), {begin("00"), typed, {"00 20 00 00 00", "63C1"}}, 0xE0E063C1},
      {"no pad", Control(111, ""), {{begin("00").command, "6A81"}}, CardError(0x6A81)},
      {"cancelled",
       Control(111, ""),
       {begin("00"), {typed.command, "90F1"}, end},
       kErrPinpadCancelled},
      {"unplugged",
       Control(111, ""),
       {begin("00"), {typed.command, kTransportFails}, end},
       kErrFailed},
      {"status from the module",
       WithUser("blocked", Control(111, "")),
       {begin("00"), {"00 22 00 00 01 00", "9000"}, end},
       CardError(0x6983)},
  });
}

TEST(Wire, ConfirmedSignatures) {
  const std::string signature = Times(128, "51");
  // The data buffer has 300 bytes, so the case that passes a length of 256 stays inside it. A text
  // of 25 bytes is accepted while 24 and 1025 are refused, each with its own code and before the
  // display command.
  const auto with_text = [&](size_t data, size_t text) {
    return Giving(signature, [=](auto ctx, uint8_t* out, uint32_t* size) {
      return Drv_SignConfirmed(ctx, 2, kSignSha256, Buffer(300, 0xDD).data(), data,
                               Buffer(text, 0x54).data(), text, 0, 0, 0, 0, 0, out, size);
    });
  };
  // The limit in the script is 2 bytes, so the 6 bytes go out as A1A1, A2A2 and A3A3. The 32 bytes
  // of DD go into the command that sets the key, ahead of the chain.
  const Operation chained = Giving(signature, [](auto ctx, uint8_t* out, uint32_t* size) {
    return Drv_SignConfirmedChained(ctx, 2, kSignSha256, Hex("A1A1 A2A2 A3A3").data(), 6,
                                    Buffer(32, 0xDD).data(), out, size);
  });
  const Step display = {"F0 FE 00 02 01 01", "9000"};
  // The length 1E is 30: three bytes, two of data and 25 of text. The answer 9001 means here that
  // the dialogue goes on, not that it failed.
  const Step request = {"E0 22 41 E6 00001E 02 22 02 DDDD" + Times(25, "54"), "9001"};
  const Step select = {"E0 22 41 E6 23 02 22 00" + Times(32, "DD"), "9000"};
  const Step limit = {"E0 C2 00 00 00", "0002 9000"};
  const Step fetch = {"E0 2A EE 9A 00", signature + "9000"};
  // The refusal of FD 00 00 DA 00 with 6F00 is tolerated, and the answer to the poll decides. Just
  // 900A leads to fetching the signature; after the others the driver sends the command that gives
  // up.
  const auto dialogue = [&](const std::string& answer, const Step& last) {
    return Script{display,
                  request,
                  {"FD 00 00 00 00", "9001"},
                  {"FD 00 00 DA 00", "6F00"},
                  {"EB 1E 01 E4 04 00 01 00 00", answer},
                  last};
  };
  const Step give_up = {"FD 09 1B 00 00", "9000"};
  // A 9000 to the poll must not count as the user's consent, so it fails and nothing is fetched.
  // In the chain, a first block answered with 9001 ends the operation: neither the remaining
  // blocks nor the fetch may follow, or a part of the message would be signed.
  RunCases({
      {"confirmed", with_text(2, 25), dialogue("900A", fetch)},
      {"cancelled", with_text(2, 25), dialogue("900C", give_up), kErrPinpadCancelled},
      {"timed out", with_text(2, 25), dialogue("900F", give_up), kErrPinpadTimeout},
      {"refused", with_text(2, 25), dialogue("6931", give_up), kErrPinpadRefused},
      {"9000 is no confirmation", with_text(2, 25), dialogue("9000", give_up), kErrFailed},
      {"short text", with_text(2, 24), {}, 0xE0120000},
      {"long text", with_text(2, 1025), {}, 0xE0120001},
      {"long data", with_text(256, 25), {}, 0xE0120003},
      {"chained",
       chained,
       {display,
        select,
        limit,
        {"E0 C2 00 01 000002 A1A1", "9000"},
        {"E0 C2 00 00 000002 A2A2", "9000"},
        {"E0 C2 00 02 000002 A3A3", "9000"},
        fetch}},
      {"half a message is not signed",
       chained,
       {display, select, limit, {"E0 C2 00 01 000002 A1A1", "9001"}},
       CardError(0x9001)},
  });
}

TEST(Wire, SizeQueriesAndSlotsWithoutCommands) {
  // The empty script makes it part of the test that size queries and reserved slots get by without
  // the token.
  ScriptedRig rig({});
  const TokenDriverFunctionList* list = nullptr;
  ASSERT_EQ(GetTokenDriverFunctionList(&list), kOk);
  EXPECT_EQ(list->version, 0x01040001U);

  uint32_t size = 0;
  // Takes the size and sets it back to 0, so a slot that answers kOk without writing a size cannot
  // pass on the value left by the one before. If the call fails, its code is returned and does not
  // match the expected size.
  const auto answer = [&size](uint32_t rc) { return rc == kOk ? std::exchange(size, 0) : rc; };
  EXPECT_EQ(answer(list->ExportKey(rig.ctx, 1, 0x10000, nullptr, &size)), 2304U);
  EXPECT_EQ(answer(list->ExportKey(rig.ctx, 1, 0x20000, nullptr, &size)), 768U);
  EXPECT_EQ(answer(list->SignConfirmedChained(rig.ctx, 1, 0, nullptr, 0, nullptr, nullptr, &size)),
            128U);
  for (const auto slot : {list->PublicEncrypt, list->PrivateDecrypt, list->EccDecrypt}) {
    EXPECT_EQ(answer(slot(rig.ctx, 1, nullptr, 0, nullptr, &size)), 256U);
  }
  for (const auto slot : {list->RsaSign, list->EccSign, list->RsaVerify, list->EccVerify}) {
    EXPECT_EQ(answer(slot(rig.ctx, 1, 0, nullptr, 0, nullptr, &size)), 256U);
  }

  EXPECT_EQ(list->Reserved("any name"), kOk);
  EXPECT_EQ(list->Reserved2(rig.ctx, 0, 0, 0, 0, 0, 0), kOk);
  EXPECT_EQ(list->OpenDevice("no such device", 1, rig.ctx), kErrDeviceAbsent);
  EXPECT_EQ(list->CloseDevice(rig.ctx), kOk);
  EXPECT_EQ(rig.resets, 0);
  EXPECT_EQ(rig.closes, 1);
}

// Slot `slot` of the function list as a device module's user reads it: two words, then one address
// per slot, each called as `Function`.
template <typename Function>
Function* SlotOf(size_t slot) {
  // The list is read as raw memory and not through its member names, since a name would follow its
  // slot wherever it moved. Two words take 8 bytes, so with addresses of 8 bytes slot 5 lies at
  // byte 48.
  const TokenDriverFunctionList* list = nullptr;
  EXPECT_EQ(GetTokenDriverFunctionList(&list), kOk);
  using Address = void (*)();
  Address address = nullptr;
  std::memcpy(
      &address,
      reinterpret_cast<const uint8_t*>(list) + 2 * sizeof(uint32_t) + slot * sizeof(Address),
      sizeof address);
  // The address must be called as the type it was made from. `Function` has to spell the exact
  // signature of the slot, because the compiler cannot check it after this cast.
  return reinterpret_cast<Function*>(address);
}

using Context = TokenDeviceContext*;
using KeyInOut = uint32_t(Context, uint32_t key_number, const uint8_t* in, uint32_t length,
                          uint8_t* out, uint32_t* out_length);
using TwoSecrets = uint32_t(Context, uint32_t word, const uint8_t* first, uint32_t first_length,
                            const uint8_t* second, uint32_t second_length);
using KeyFlagsInOut = uint32_t(Context, uint32_t key_number, uint32_t flags, const uint8_t* in,
                               uint32_t length, uint8_t* out, uint32_t* out_length);

// Slots of one signature could change places unnoticed by the compiler and by every caller that
// names them, so each is called by its number and known by the commands that it sends.
TEST(Wire, EachSlotOfTheFunctionListIsTheOperationOfItsNumber) {
  const Buffer data = Hex("AABB");
  const Buffer pin = Text("654321");
  const std::string block = Times(100, "AA");  // long enough for an SM2 ciphertext
  // `in` is decoded once and owned by the operation. The same call serves slots 17, 18, 25 and 26,
  // and it is the first command that tells them apart.
  const auto keyed = [&](size_t slot) {
    return [=, in = Hex(block)](ScriptedRig& rig) {
      Output out;
      return SlotOf<KeyInOut>(slot)(rig.ctx, 2, in.data(), Size32(in), out.Data(), &out.length);
    };
  };
  const auto keyed_with_flags = [&](size_t slot, uint32_t flags) {
    return [=](ScriptedRig& rig) {
      Output out(2);  // what a verification compares with
      return SlotOf<KeyFlagsInOut>(slot)(rig.ctx, 2, flags, data.data(), 2, out.Data(),
                                         &out.length);
    };
  };
  const auto two_secrets = [&](size_t slot, uint32_t word) {
    return [=](ScriptedRig& rig) {
      return SlotOf<TwoSecrets>(slot)(rig.ctx, word, pin.data(), Size32(pin), pin.data(),
                                      Size32(pin));
    };
  };
  // Some slots are known by the size they report, not by a command. The size starts at 0, so it
  // has to be written by the call.
  const auto size_query = [](uint32_t expected, auto call) {
    return [=](ScriptedRig& rig) {
      uint32_t size = 0;
      const uint32_t rc = call(rig.ctx, &size);
      EXPECT_EQ(size, expected);
      return rc;
    };
  };
  // Refusing a command ends most cases early: the bytes have by then identified the operation, and
  // the error shows that its result came back through this slot.
  const auto refused = [](const std::string& command) { return Step{command, "6A80"}; };
  const Step for_decryption = {"E0 22 41 B8 03 020000", "9000"};
  RunCases({
      {"0 enumerate",
       [](ScriptedRig&) {
         // The buffer starts with text, so an empty list has to be written and cannot just be what
         // was there before.
         char names[16] = "not a list";
         const uint32_t rc = SlotOf<uint32_t(char*, uint32_t)>(0)(names, sizeof names);
         EXPECT_EQ(names[0], '\0');
         return rc;
       },
       {}},
      {"1 reserved", [](ScriptedRig&) { return SlotOf<uint32_t(const char*)>(1)("any"); }, {}},
      {"2 open",
       [](ScriptedRig& rig) {
         return SlotOf<uint32_t(const char*, uint32_t, Context)>(2)("none", 1, rig.ctx);
       },
       {},
       kErrDeviceAbsent},
      {"3 read token information",
       [](ScriptedRig& rig) { return SlotOf<uint32_t(Context)>(3)(rig.ctx); },
       {refused("F0 F6 00 00 00")},
       CardError(0x6A80)},
      {"4 close",
       [](ScriptedRig& rig) {
         const uint32_t rc = SlotOf<uint32_t(Context)>(4)(rig.ctx);
         EXPECT_EQ(rig.closes, 1);
         return rc;
       },
       {}},
      {"5 control",
       [](ScriptedRig& rig) {
         uint8_t key_number = 3;
         return SlotOf<uint32_t(Context, uint32_t, void*)>(5)(rig.ctx, 20, &key_number);
       },
       {{"E0 44 00 03 00", "9000"}}},
      {"6 initialise",
       [](ScriptedRig& rig) {
         const TokenInitParams params = {.flags = TokenInitParams::kSkipAdminPin};
         return SlotOf<uint32_t(Context, const TokenInitParams*)>(6)(rig.ctx, &params);
       },
       {refused("E0 F0 00 00 00")},
       CardError(0x6A80)},
      {"7 random",
       [](ScriptedRig& rig) {
         Buffer out(8);
         return SlotOf<uint32_t(Context, uint8_t*, uint32_t)>(7)(rig.ctx, out.data(), 8);
       },
       {refused(kChallenge.command)},
       CardError(0x6A80)},
      {"8 select",
       [](ScriptedRig& rig) { return SlotOf<uint32_t(Context, uint32_t)>(8)(rig.ctx, 0xA311); },
       {refused(kSelectSettings.command)},
       CardError(0x6A80)},
      {"9 read binary",
       [](ScriptedRig& rig) {
         Buffer out(2);
         return SlotOf<uint32_t(Context, uint32_t, uint32_t, uint32_t, uint8_t*)>(9)(
             rig.ctx, 0, 0x0102, 2, out.data());
       },
       {refused("00 B0 0102 02")},
       CardError(0x6A80)},
      {"10 update binary",
       [=](ScriptedRig& rig) {
         return SlotOf<uint32_t(Context, uint32_t, uint32_t, uint32_t, const uint8_t*)>(10)(
             rig.ctx, 0, 0x0102, 2, data.data());
       },
       {refused("00 D6 0102 02 AABB")},
       CardError(0x6A80)},
      {"11 verify PIN",
       [=](ScriptedRig& rig) {
         return SlotOf<uint32_t(Context, uint32_t, const uint8_t*, uint32_t)>(11)(
             rig.ctx, kAdminPin, pin.data(), Size32(pin));
       },
       {kChallenge, {"00 82 00 00 08 9018757ABD628E7A", "63C4"}},
       CardError(0x63C4)},
      {"12 change PIN", two_secrets(12, kAdminPin), {refused("00 84 00 00 04")}, CardError(0x6A80)},
      {"13 unblock PIN", two_secrets(13, 0), {refused(kChallenge.command)}, CardError(0x6A80)},
      {"14 generate a key pair",
       [](ScriptedRig& rig) {
         return SlotOf<uint32_t(Context, uint32_t, uint32_t, uint32_t, uint32_t)>(14)(
             rig.ctx, kAlgorithmSm2, 2, 256, 0);
       },
       {refused("E0 46 00 02 02 01 84")},
       CardError(0x6A80)},
      {"15 import a key pair",
       [](ScriptedRig& rig) {
         // Four bytes are too few for a blob header. The resulting kErrInconsistent identifies the
         // import without a command having been sent.
         const Buffer blob = Text("ME 9");
         return SlotOf<uint32_t(Context, uint32_t, uint32_t, const uint8_t*, uint32_t)>(15)(
             rig.ctx, 5, kKeyPublicPart, blob.data(), Size32(blob));
       },
       {},
       kErrInconsistent},
      {"16 export a key",
       size_query(768,
                  [](Context ctx, uint32_t* size) {
                    return SlotOf<uint32_t(Context, uint32_t, uint32_t, uint8_t*, uint32_t*)>(16)(
                        ctx, 2, kKeyPublicPart, nullptr, size);
                  }),
       {}},
      {"17 public encrypt", keyed(17), {refused("E0 22 81 B8 03 020000")}, CardError(0x6A80)},
      {"18 private decrypt",
       keyed(18),
       {for_decryption, refused("E0 2A 80 86 64" + block)},
       CardError(0x6A80)},
      {"19 RSA sign",
       keyed_with_flags(19, 0),
       {refused("E0 22 41 B6 05 02 20 00 AABB")},
       CardError(0x6A80)},
      {"20 confirmed sign",
       [](ScriptedRig& rig) {
         Output out;
         // One byte short of the shortest text accepted, so the slot is recognised by the code for
         // a short text.
         const Buffer text(24, 0x54);
         return SlotOf<uint32_t(Context, uint32_t, uint32_t, const uint8_t*, uint32_t,
                                const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                uint32_t, uint8_t*, uint32_t*)>(20)(
             rig.ctx, 2, 0, text.data(), 2, text.data(), Size32(text), 0, 0, 0, 0, 0, out.Data(),
             &out.length);
       },
       {},
       0xE0120000},
      {"21 chained confirmed sign",
       size_query(128,
                  [](Context ctx, uint32_t* size) {
                    return SlotOf<uint32_t(Context, uint32_t, uint32_t, const uint8_t*, uint32_t,
                                           const uint8_t*, uint8_t*, uint32_t*)>(21)(
                        ctx, 1, 0, nullptr, 0, nullptr, nullptr, size);
                  }),
       {}},
      {"22 RSA verify",
       keyed_with_flags(22, 0),
       {refused("E0 22 81 B6 03 020000")},
       CardError(0x6A80)},
      {"23 symmetric cipher",
       [](ScriptedRig& rig) {
         Output out;
         // The buffer serves as key and as data. All 32 bytes go out as the key and the first 16
         // again as the data, which gives the 48 bytes of 4B, or 30 in hex, of the command.
         const Buffer key(32, 0x4B);
         return SlotOf<uint32_t(Context, uint8_t, uint32_t, const uint8_t*, const uint8_t*,
                                uint32_t, uint8_t*, uint32_t*)>(23)(
             rig.ctx, kCipherDecrypt, kCipherSm1 | kCipherCbc, key.data(), key.data(), 16,
             out.Data(), &out.length);
       },
       {refused("00 8A 81 02 30" + Times(48, "4B"))},
       CardError(0x6A80)},
      {"24 reserved",
       [](ScriptedRig& rig) {
         return SlotOf<uint32_t(Context, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                uint32_t)>(24)(rig.ctx, 1, 2, 3, 4, 5, 6);
       },
       {}},
      {"25 SM2 decrypt",
       keyed(25),
       {for_decryption, refused("E0 C2 00 00 00"), refused("E0 C2 00 03 000064" + block)},
       CardError(0x6A80)},
      {"26 SM2 encrypt", keyed(26), {refused("E0 B4 01 02 02 2000")}, CardError(0x6A80)},
      {"27 SM2 sign",
       keyed_with_flags(27, 0),
       {refused("E0 22 41 B6 05 02 60 00 AABB")},
       CardError(0x6A80)},
      {"28 SM2 verify",
       keyed_with_flags(28, kSignSm3),
       {refused("E0 22 81 B6 05 02 66 00 0000")},
       CardError(0x6A80)},
  });
}

TEST(PinScrambler, MixesColumnsAsAesDoes) {
  // Under a zero key the scrambler's mixing can be read directly. The byte 03 is multiplied by 0E,
  // 09, 0D and 0B, the coefficients of the inverse AES MixColumns, which gives 12, 1B, 17 and 1D,
  // and the byte 00 stays zero. Three bytes would need 12 bytes of room, so with 8 the call
  // returns 0.
  Buffer scrambled(8);
  EXPECT_EQ(ScramblePin({}, Hex("00 03"), scrambled), 8U);
  EXPECT_EQ(ToHex(scrambled), "00000000121B171D");
  EXPECT_EQ(ScramblePin({}, Hex("00 03 00"), scrambled), 0U);
}

TEST(PinScrambler, EveryByteComesBackButOnlyUnderTheWholeKey) {
  Buffer pin(256);
  // Holds each byte value from 0 to 255 once, so the round trip covers them all.
  std::iota(pin.begin(), pin.end(), 0);
  Buffer scrambled(4 * pin.size());
  Buffer plain(pin.size());
  ScramblePin(kScrambleKey, pin, scrambled);
  EXPECT_EQ(UnscramblePin(kScrambleKey, scrambled, plain), 256U);
  EXPECT_EQ(plain, pin);

  // One bit is changed in one key byte at a time. If the result still matched for some position,
  // that byte would have no part in the scrambling.
  for (size_t i = 0; i < kScrambleKey.size(); ++i) {
    PinScrambleKey other = kScrambleKey;
    other[i] ^= 1;
    UnscramblePin(other, scrambled, plain);
    EXPECT_NE(plain, pin) << i;
  }
  // A room of 255 for 256 bytes must give 0 and not a shortened PIN, which a caller could take for
  // the whole.
  EXPECT_EQ(UnscramblePin(kScrambleKey, scrambled, MutableBytes(plain).first(255)), 0U);
}

}  // namespace
}  // namespace test
