// The driver against the simulated token, with libcrypto to judge what comes of it.
#include "common/text.h"
#include "crypto/key_blob.h"
#include "tests/driver/rig.h"
#include "tests/support/judge.h"

namespace test {
namespace {

using Trace = std::vector<std::string>;

constexpr uint32_t kWholePair = kKeyPublicPart | kKeyPrivatePart;

Buffer PairBlob(const std::vector<Buffer>& components) {
  Buffer blob(kKeyPairBlobSize);
  StartKeyBlob(blob, kKeyPairMagic);
  for (size_t i = 0; i < components.size(); ++i) {
    // Slots count from 1 in the order given, and an empty component keeps its place: in {XY, {},
    // {}, D}, D lands in slot 4.
    PutKeyBlobComponent(blob, KeySlot{i + 1}, components[i]);
  }
  return blob;
}

uint32_t Import(Rig& rig, uint32_t number, uint32_t flags, const Buffer& blob) {
  return Drv_ImportKeyPair(rig.ctx, number, flags, blob.data(), Size32(blob));
}

Buffer PublicPart(Rig& rig, uint32_t number, uint32_t flags, KeySlot slot) {
  Output blob;
  EXPECT_EQ(Drv_ExportKey(rig.ctx, number, kKeyPublicPart | flags, blob.Data(), &blob.length), kOk);
  const Buffer bytes = blob.Get();
  return ToBuffer(KeyBlobComponent(bytes, slot).value());
}

RsaKey RsaPublicKey(Rig& rig, uint32_t number) {
  return RsaKey::FromPublic(PublicPart(rig, number, 0, kSlotModulus),
                            PublicPart(rig, number, 0, kSlotPublicExponent));
}

// What an operation gives for `in`; it must succeed. `head` is the key number, and any flags.
template <typename Operation, typename... Head>
Buffer Result(Operation operation, Rig& rig, const Buffer& in, Head... head) {
  Output out;
  // The arguments in head go between the context and the input: key number and flag for
  // Drv_RsaSign, the key number alone for Drv_PrivateDecrypt.
  EXPECT_EQ(operation(rig.ctx, head..., in.data(), Size32(in), out.Data(), &out.length), kOk);
  return out.Get();
}

// Hands back the result code, so that refusals can be tested too. data is a copy because the
// operation gets a writable pointer to it. The key number is fixed at 1.
uint32_t Check(decltype(&Drv_RsaVerify) operation, Rig& rig, uint32_t flags,
               const Buffer& signature, Buffer data) {
  uint32_t length = Size32(data);
  return operation(rig.ctx, 1, flags, signature.data(), Size32(signature), data.data(), &length);
}

// Generating takes seconds under emulation, so the token does it once for each length.
sim::TokenState WithRsaKeys(std::string_view profile) {
  // The static is filled once, on an md5 token, and later calls only copy its keys into a fresh
  // state of the profile asked for. Tests below rely on the sizes: key 1 has 2048 bits, key 2 has
  // 1024.
  static const auto keys = [] {
    TokenRig rig("md5");
    EXPECT_EQ(rig.LogIn(), kOk);
    EXPECT_EQ(Drv_GenerateKeyPair(rig.ctx, kAlgorithmRsa, 1, 2048, 0), kOk);
    EXPECT_EQ(Drv_GenerateKeyPair(rig.ctx, kAlgorithmRsa, 2, 1024, 0), kOk);
    return rig.token.State().keys;
  }();
  sim::TokenState state = sim::NewTokenState(profile, 0).value();
  state.keys = keys;
  return state;
}

uint32_t Initialise(TokenRig& rig, const Buffer& key) {
  const Buffer pin = rig.Pin("123456");
  // The authentication key goes along without a length; both keys that the tests pass have 16
  // bytes.
  const TokenInitParams params = {.user_pin_length = Size32(pin),
                                  .user_pin = pin.data(),
                                  .flags = TokenInitParams::kSkipAdminPin,
                                  .authentication_key = key.data()};
  return Drv_InitializeToken(rig.ctx, &params);
}

// The key that the library is built with by default.
const Buffer kInitKey = Hex("404142434445464748494A4B4C4D4E4F");

class EveryProfile : public testing::TestWithParam<std::string_view> {
 protected:
  // On a token with a pad, the user types it whatever the host passes.
  static uint32_t VerifyWrongPin(TokenRig& rig) {
    // Ends with this call, so that the next login meets the usual user again.
    const PadUser user("wrong");
    return rig.Verify(kUserPin, "999999");
  }
};

INSTANTIATE_TEST_SUITE_P(Driver, EveryProfile, testing::ValuesIn(sim::ProfileNames()),
                         [](const auto& profile) { return std::string(profile.param); });

TEST_P(EveryProfile, TokenInformationShowsWhatWasWritten) {
  TokenRig rig(GetParam());
  TokenLabel label;
  FillField(label, "Mine", ' ');
  uint32_t first = 0x11223344;
  uint32_t second = 0x55667788;
  uint8_t mode = 9;
  EXPECT_EQ(Drv_Control(rig.ctx, kControlWriteLabel, &label), kOk);
  EXPECT_EQ(Drv_Control(rig.ctx, kControlWriteFirstOption, &first), kOk);
  EXPECT_EQ(Drv_Control(rig.ctx, kControlWriteSecondOption, &second), kOk);
  EXPECT_EQ(Drv_Control(rig.ctx, kControlSetDeviceMode, &mode), kOk);
  // Braces make one byte of value 255, the length, where parentheses would make 255 zero bytes.
  // The data that follows is as long as one length byte can say.
  Buffer echo = Join(Buffer{255}, Pattern(255));
  EXPECT_EQ(Drv_Control(rig.ctx, kControlDeviceCommand, echo.data()), kOk);
  EXPECT_EQ(echo, Join(Buffer{255}, Pattern(255)));

  TokenRig again(rig.token.State());
  const TokenInfo& info = again.info;
  // The second rig reads its information from the token, while the first one's was kept through
  // the writes. Equal bytes show that the driver brought its own copy up to date with each write.
  EXPECT_EQ(ToHex(BytesOf(info)), ToHex(BytesOf(rig.info)));
  EXPECT_EQ(info.settings.label, label);
  EXPECT_EQ(Drv_Control(again.ctx, kControlGetDeviceMode, &first), kOk);
  EXPECT_EQ(first, 9U);

  const bool md5 = GetParam() == "md5";
  EXPECT_EQ(FieldText(info.features.model), md5 ? "6105" : "6147");
  EXPECT_EQ(info.features.flags & 0x6000, md5 ? 0x6000U : 0);
  // Compares two truth values, so it also fails when another profile shows this code.
  EXPECT_EQ(FieldText(info.device.hardware_code) == "K7RQ", GetParam() == "fixed");
  EXPECT_EQ(FieldText(info.device.alternate_serial), "2610010001");
  EXPECT_EQ(uint32_t{info.settings.flags}, kSettingDefaultUserPin);
  EXPECT_EQ(info.features.key_count, 8);
  EXPECT_EQ(info.user_pin.tries_left, 6);
  EXPECT_EQ(info.admin_pin.tries_left, 6);
}

TEST_P(EveryProfile, BlockFilesHoldExactlyTheirCapacity) {
  TokenRig rig(GetParam());
  ASSERT_EQ(rig.LogIn(), kOk);
  const std::pair<uint32_t, uint32_t> files[] = {
      {kPublicBlockFile, uint32_t{rig.info.settings.public_space.capacity}},
      {kPrivateBlockFile, uint32_t{rig.info.settings.private_space.capacity}}};
  for (const auto& [id, capacity] : files) {
    Buffer data(600);
    Buffer read(600);
    // Random data cannot be mistaken for what the file held before. The block starts 600 bytes
    // before the end and so fills the file to its last byte; one more byte at offset capacity is
    // refused.
    EXPECT_EQ(Drv_GenRandom(rig.ctx, data.data(), 600), kOk);
    EXPECT_NE(data, read);
    EXPECT_EQ(Drv_UpdateBinary(rig.ctx, id, capacity - 600, 600, data.data()), kOk);
    EXPECT_EQ(Drv_ReadBinary(rig.ctx, id, capacity - 600, 600, read.data()), kOk);
    EXPECT_EQ(read, data);
    EXPECT_EQ(Drv_UpdateBinary(rig.ctx, id, capacity, 1, data.data()), CardError(0x6B00));
  }
}

TEST_P(EveryProfile, WrongPinsEndTheLoginAndBlockUntilUnblocked) {
  TokenRig rig(GetParam());
  ASSERT_EQ(rig.LogIn(), kOk);
  EXPECT_EQ(uint32_t{rig.Status().state}, UserPinStatus::kLoggedIn);
  // The status carries the tries left in its last digit: the first wrong PIN of six tries gives
  // 0x63C5, the fifth 0x63C1.
  for (int left = 5; left > 0; --left) EXPECT_EQ(VerifyWrongPin(rig), CardError(0x63C0 + left));
  EXPECT_EQ(uint32_t{rig.Status().state}, 0U);
  // The sixth wrong PIN uses up the last try, so the right one is refused as well on the next
  // line.
  EXPECT_NE(VerifyWrongPin(rig), kOk);
  EXPECT_EQ(rig.LogIn(), CardError(kSwPinBlocked));

  const Buffer admin = rig.Pin("12345678");
  const Buffer pin = rig.Pin("246810");
  const uint32_t rc =
      Drv_UnblockPin(rig.ctx, 0, admin.data(), Size32(admin), pin.data(), Size32(pin));
  EXPECT_EQ(rc, kOk);
  EXPECT_EQ(rig.token.State().user_pin, sim::Credential{pin});
  EXPECT_EQ(rig.Verify(kUserPin, "246810"), kOk);
}

TEST_P(EveryProfile, PinsChangeOnlyForWhoKnowsThem) {
  TokenRig rig(GetParam());
  // Its MD5 digest has a zero byte, like the one between the old PIN and the new.
  const std::string_view pin = "1234580";
  EXPECT_EQ(rig.Change(kUserPin, "999999", pin), CardError(0x63C5));
  EXPECT_EQ(rig.Change(kUserPin, "123456", pin), kOk);
  // Here the PIN whose digest has the zero byte is the old one, above it was the new one.
  // Splitting the two at the first zero byte would cut it short.
  EXPECT_EQ(rig.Change(kUserPin, pin, "abcdefgh"), kOk);
  EXPECT_EQ(rig.token.State().user_pin, sim::Credential{rig.Pin("abcdefgh")});

  EXPECT_EQ(rig.Change(kAdminPin, "99999999", "new admin PIN"), CardError(0x63C5));
  EXPECT_EQ(rig.Change(kAdminPin, "12345678", "new admin PIN"), kOk);
  // 0x63C5 again and not 0x63C4: the successful change gave back the try that the wrong PIN had
  // cost.
  EXPECT_EQ(rig.Verify(kAdminPin, "12345678"), CardError(0x63C5));
  EXPECT_EQ(rig.Verify(kAdminPin, "new admin PIN"), kOk);
}

TEST_P(EveryProfile, InitialisationErasesAllButTheSettings) {
  const sim::TokenState fresh = sim::NewTokenState(GetParam(), 0).value();
  sim::TokenState used = fresh;
  used.keys[1] = used.device_key;
  used.user_pin = {Text("forgotten"), 0};
  for (const uint16_t id : {0xA312, 0xA313, 0xA314}) used.files[id].back() = 1;

  TokenRig rig(used);
  if (GetParam() != "fixed") {
    // A wrong key must leave the token as it was, which the comparison with used shows. On the
    // fixed profile only the right key is tried.
    EXPECT_EQ(Initialise(rig, Pattern(16)), CardError(0x6300));
    EXPECT_TRUE(rig.token.State() == used);
  }
  EXPECT_EQ(Initialise(rig, kInitKey), kOk);
  // The comparison covers the user PIN too: Initialise passes 123456 in the form this token wants,
  // and that is the PIN of a fresh token.
  EXPECT_TRUE(rig.token.State() == fresh);
}

TEST_P(EveryProfile, RsaResultsSatisfyLibcrypto) {
  TokenRig rig(WithRsaKeys(GetParam()));
  ASSERT_EQ(rig.LogIn(), kOk);
  const RsaKey key = RsaPublicKey(rig, 1);
  ASSERT_EQ(key.N().size(), 256U);

  const std::pair<uint32_t, std::string> digests[] = {{kSignMd5, "MD5"},
                                                      {kSignSha1, "SHA1"},
                                                      {kSignSha256, "SHA256"},
                                                      {kSignSha384, "SHA384"},
                                                      {kSignSha512, "SHA512"}};
  for (const auto& [flag, name] : digests) {
    const Buffer digest = Digest(name, Text("message"));
    EXPECT_TRUE(key.Verify(name, digest, Result(Drv_RsaSign, rig, digest, 1, flag))) << name;
  }
  // A SHA-1 digest has 20 bytes, so 21 bytes cannot be one. The signature must then hold the bytes
  // as they are, with no digest named, just as kSignBareHash asks for 20 bytes below.
  EXPECT_TRUE(key.Verify("", Pattern(21), Result(Drv_RsaSign, rig, Pattern(21), 1, kSignSha1)));
  const Buffer bare = Result(Drv_RsaSign, rig, Pattern(20), 1, kSignBareHash);
  EXPECT_TRUE(key.Verify("", Pattern(20), bare));

  EXPECT_EQ(Check(Drv_RsaVerify, rig, kVerifyCompare, bare, Pattern(20)), kOk);
  EXPECT_NE(Check(Drv_RsaVerify, rig, kVerifyCompare, bare, Pattern(20, 1)), kOk);
  // Without kVerifyCompare the operation gives back the signed bytes instead of judging them.
  EXPECT_EQ(Result(Drv_RsaVerify, rig, bare, 1, 0), Pattern(20));

  // The leading zero keeps the number below the 256-byte modulus, as RSA demands. It must also
  // come back, since the token's answer is the whole block with nothing stripped.
  const Buffer block = Join(Buffer{0}, Pattern(255));
  EXPECT_EQ(Result(Drv_PrivateDecrypt, rig, key.RawPublic(block), 1), block);
}

TEST_P(EveryProfile, ImportedRsaKeyIsTheSameKey) {
  static const RsaKey key = [] {
    // Draws keys until P is not the smaller prime. The static keeps the result, so the profiles
    // share one key.
    RsaKey candidate = RsaKey::Generate(1024);
    while (candidate.P() < candidate.Q()) candidate = RsaKey::Generate(1024);
    return candidate;
  }();
  const auto blob = [](const Buffer& dp, const Buffer& dq) {
    return PairBlob({key.N(), key.E(), key.D(), key.P(), key.Q(), dp, dq, key.QInv()});
  };
  TokenRig rig(WithRsaKeys(GetParam()));
  ASSERT_EQ(rig.LogIn(), kOk);
  // The swapped exponents have the right lengths, so only a check of their values can refuse them.
  EXPECT_EQ(Import(rig, 5, kWholePair, blob(key.DQ(), key.DP())), CardError(0x6A80));
  ASSERT_EQ(Import(rig, 5, kWholePair, blob(key.DP(), key.DQ())), kOk);
  // This kind of RSA signature has no random part, so both sides must give the same bytes.
  EXPECT_EQ(Result(Drv_RsaSign, rig, Pattern(32), 5, kSignSha256), key.Sign("SHA256", Pattern(32)));
  // 117 is the most that a 128-byte block holds, as the padding takes at least 11 bytes.
  EXPECT_EQ(key.Decrypt(Result(Drv_PublicEncrypt, rig, Pattern(117), 5)), Pattern(117));

  // A secret for key 2 comes out for key 5.
  Output block;
  // The header names the key to wrap for, and the 128 bytes behind it are encrypted under key 2.
  // The same room takes the result, so block.length goes in as the full capacity, not as the
  // length of the input.
  const WrappedKeyBlob header = {.wrapping_key_number = 5, .length = 128};
  CopyBytes(block.room, Join(BytesOf(header), RsaPublicKey(rig, 2).Encrypt(Pattern(16))));
  ASSERT_EQ(Drv_ExportKey(rig.ctx, 2, kKeyPublicPart | kKeyWrapped, block.Data(), &block.length),
            kOk);
  EXPECT_EQ(key.Decrypt(ToBuffer(Bytes(block.Get()).subspan(sizeof header))), Pattern(16));
}

TEST_P(EveryProfile, GeneratedSm2KeySignsUntilItIsErased) {
  TokenRig rig(GetParam());
  ASSERT_EQ(rig.LogIn(), kOk);
  ASSERT_EQ(Drv_GenerateKeyPair(rig.ctx, kAlgorithmSm2, 1, 256, 0), kOk);
  const Buffer point = PublicPart(rig, 1, kKeySm2, kSlotSm2Point);
  // 0x04 marks an uncompressed point. FromPublic takes the coordinates alone, so the marker is
  // skipped below.
  ASSERT_EQ(point[0], 0x04);

  const Buffer signature = Result(Drv_EccSign, rig, Pattern(32), 1, kSignSm3);
  EXPECT_TRUE(Sm2Key::FromPublic({point.begin() + 1, point.end()}).Verify(Pattern(32), signature));
  EXPECT_EQ(Check(Drv_EccVerify, rig, kSignSm3, signature, Pattern(32)), kOk);
  EXPECT_NE(Check(Drv_EccVerify, rig, kSignSm3, signature, Pattern(32, 1)), kOk);

  uint8_t number = 1;
  EXPECT_EQ(Drv_Control(rig.ctx, kControlEraseKey, &number), kOk);
  // Drv_EccSign has the same parameter types as the verifying functions, so Check can call it: the
  // 32 bytes are the digest to sign and the 64 are the room for a signature.
  EXPECT_EQ(Check(Drv_EccSign, rig, kSignSm3, Pattern(32), Buffer(64)), CardError(kSwKeyNotFound));
}

TEST_P(EveryProfile, ImportedSm2KeyEncryptsAndDecryptsAtEveryLength) {
  const Sm2Key key = Sm2Key::Generate();
  TokenRig rig(GetParam());
  ASSERT_EQ(rig.LogIn(), kOk);
  ASSERT_EQ(Import(rig, 8, kWholePair | kKeySm2, PairBlob({key.XY(), {}, {}, key.D()})), kOk);

  // Session keys, then the lengths around each limit and each further block.
  for (const size_t length : {8, 16, 24, 32, 95, 96, 97, 129, 159, 160, 161, 224, 257, 1000}) {
    SCOPED_TRACE(length);
    const Buffer message = Pattern(length);
    EXPECT_EQ(Result(Drv_EccDecrypt, rig, key.Encrypt(message), 8), message);
    // SM2 encryption is randomised, so two ciphertexts cannot be compared. Each side decrypts what
    // the other has encrypted instead.
    EXPECT_EQ(key.Decrypt(Result(Drv_EccEncrypt, rig, message, 8)), message);
  }

  Buffer forged = key.Encrypt(Pattern(300));
  forged[100] ^= 1;
  Output out;
  EXPECT_EQ(Drv_EccDecrypt(rig.ctx, 8, forged.data(), Size32(forged), out.Data(), &out.length),
            CardError(0x6A80));
  // The room must still be as it was made, so that nothing of a refused message's text reaches the
  // caller.
  EXPECT_EQ(out.room, Output().room);
}

TEST_P(EveryProfile, TokenCiphersNeedNoLogin) {
  const std::pair<uint32_t, std::string> ciphers[] = {
      {kCipherSm1 | kCipherEcb, "AES-128-ECB"},
      {kCipherSm1 | kCipherCbc, "AES-128-CBC"},
      {kCipherSsf33 | kCipherEcb, "CAMELLIA-128-ECB"},
      {kCipherSsf33 | kCipherCbc, "CAMELLIA-128-CBC"}};
  TokenRig rig(GetParam());
  const Buffer key = Join(Pattern(16), Buffer(16));
  for (const auto& [flags, name] : ciphers) {
    const Buffer plain = Pattern(512, 1);
    // The simulated token computes AES-128 for SM1 and Camellia-128 for SSF33, which libcrypto can
    // check. The driver gets only a pointer to the key, which has 16 more zero bytes behind it;
    // libcrypto gets the 16 key bytes alone.
    const Buffer sealed = Encrypt(name, Pattern(16), {}, plain);
    EXPECT_EQ(Result(Drv_SymmetricCipher, rig, plain, kCipherEncrypt, flags, key.data()), sealed);
    EXPECT_EQ(Result(Drv_SymmetricCipher, rig, sealed, kCipherDecrypt, flags, key.data()), plain);
  }
}

TEST(Driver, VerificationTakesFourCommandsAndASignatureTwo) {
  for (const char* profile : {"default", "md5"}) {
    TokenRig rig(profile);
    ASSERT_EQ(rig.LogIn(), kOk);
    ASSERT_EQ(Drv_GenerateKeyPair(rig.ctx, kAlgorithmSm2, 1, 256, 0), kOk);
    rig.trace.clear();
    rig.wire.clear();
    EXPECT_EQ(rig.LogIn(), kOk);
    Result(Drv_EccSign, rig, Pattern(32), 1, kSignSm3);
    EXPECT_EQ(rig.trace, (Trace{"10F60010 9000", "00840000 9000", "84200000 9000", "10F60010 9000",
                                "E02241B6 9000", "E02A9E9A 9000"}));
    // The trace shows the headers as the token sees them once unwrapped, wire what really
    // travelled. There the instruction must be 0xFE, the envelope, or 0xC0, which fetches a
    // response.
    for (const Buffer& command : rig.wire) {
      EXPECT_TRUE(command[1] == 0xFE || command[1] == 0xC0) << "in the clear: " << ToHex(command);
    }
  }
}

// The token keeps only the latest key agreement, which `other` makes as another process would.
TEST(Driver, ChannelThatAnotherProcessReplacedIsAgreedAgainBeforeTheNextCommand) {
  TokenRig rig("default");
  // The copy has the same handle and so reaches the same token, but keeps its own session key and
  // flags. When it opens a channel, rig.context still holds the key of the one that was replaced.
  TokenDeviceContext other = rig.context;
  ASSERT_EQ(Drv_Control(&other, kControlOpenSecureChannel, nullptr), kOk);
  rig.trace.clear();
  rig.wire.clear();

  const Buffer key = Pattern(16, 0x40);
  const Buffer plain = Pattern(32, 0x80);
  EXPECT_EQ(Drv_Select(rig.ctx, 0), kOk);
  EXPECT_TRUE(rig.context.flags & kContextSecureActive);
  EXPECT_EQ(Result(Drv_SymmetricCipher, rig, plain, kCipherEncrypt, kCipherSsf33 | kCipherEcb,
                   key.data()),
            Encrypt("CAMELLIA-128-ECB", key, {}, plain));
  // The first Select goes out in the old envelope and is refused with 6988. It is then repeated in
  // the clear, a new channel is agreed, and only after that does the cipher command follow.
  EXPECT_TRUE(rig.trace[0].starts_with("E0FE") && rig.trace[0].ends_with("6988")) << rig.trace[0];
  EXPECT_EQ(Trace(rig.trace.begin() + 1, rig.trace.end()),
            (Trace{"00A40000 9000", "E0FD0000 9000", "008A0003 9000"}));
  // The first three are the refused envelope, the Select in the clear and the agreement. From the
  // fourth on, where the key and the plain text travel, nothing may go uncovered.
  for (const Buffer& command : std::span(rig.wire).subspan(3)) {
    EXPECT_EQ(command[1], 0xFE) << "in the clear: " << ToHex(command);
  }
  EXPECT_EQ(Drv_Control(&other, kControlUserPinInfo, nullptr), kErrFailed);

  // So is one that the token refuses under the device key that was kept, as another token that has
  // taken the place of the first would: under the key that the token gives when it is asked again.
  const auto kept_key = rig.context.device_key;
  // One changed bit makes the kept device key wrong, while other still has the right one and can
  // replace the channel. The trace below then shows the agreement refused with 6988, the key read
  // again by E0B4011B, and a second agreement that succeeds.
  rig.context.device_key[9] ^= 1;
  ASSERT_EQ(Drv_Control(&other, kControlOpenSecureChannel, nullptr), kOk);
  rig.trace.clear();
  rig.wire.clear();
  EXPECT_EQ(Drv_Select(rig.ctx, 0), kOk);
  EXPECT_EQ(Result(Drv_SymmetricCipher, rig, plain, kCipherEncrypt, kCipherSsf33 | kCipherEcb,
                   key.data()),
            Encrypt("CAMELLIA-128-ECB", key, {}, plain));
  EXPECT_EQ(
      Trace(rig.trace.begin() + 1, rig.trace.end()),
      (Trace{"00A40000 9000", "E0FD0000 6988", "E0B4011B 9000", "E0FD0000 9000", "008A0003 9000"}));
  EXPECT_EQ(rig.context.device_key, kept_key);
  // Some of these commands rightly go in the clear, so it is their content that is searched for
  // the key and the plain text.
  for (const Buffer& command : rig.wire) {
    EXPECT_FALSE(Reveals(command, key) || Reveals(command, plain)) << ToHex(command);
  }
}

TEST(Driver, PinThatNoBlockHoldsCostsNoTry) {
  TokenRig rig("default");
  EXPECT_EQ(rig.Verify(kUserPin, std::string(110, '1')), kErrFailed);
  rig.context.device_key_length = 0;
  EXPECT_EQ(rig.LogIn(), kErrFailed);
  // Both refusals came from the driver itself: had a wrong PIN reached the token, fewer than six
  // tries would be left.
  EXPECT_EQ(rig.Status().pin.tries_left, 6);
}

TEST(Pinpad, PinCommandThatIsSentAgainAfter9001CostsNoTry) {
  TokenRig rig("pinpad");
  rig.info.settings.pin_entry_mode = 0;  // the PIN comes from the host, and is only confirmed
  EXPECT_EQ(rig.LogIn(), kOk);
  // The first two commands are skipped and the end is exclusive, so this is the third to the
  // fifth: the PIN command, a new key agreement and the PIN command again. The second 9001 does
  // not make the login fail.
  EXPECT_EQ(Trace(rig.trace.begin() + 2, rig.trace.begin() + 5),
            (Trace{"84200000 9001", "E0FD0000 9000", "84200000 9001"}));
  const UserPinStatus status = rig.Status();
  EXPECT_EQ(status.pin.tries_left, 6);
  EXPECT_EQ(uint32_t{status.state}, UserPinStatus::kLoggedIn);
}

TEST(Pinpad, TypedPinReplacesTheHostsAndCanBeChanged) {
  TokenRig rig("pinpad");
  EXPECT_EQ(rig.Verify(kUserPin, "not the PIN"), kOk);
  EXPECT_EQ(Drv_Control(rig.ctx, kControlPinpadEnterNewPin, nullptr), kOk);
  EXPECT_EQ(Drv_Control(rig.ctx, kControlPinpadChangePin, nullptr), kOk);
  // The new PIN was typed on the pad too: neither control call passes one, and the token holds it
  // as plain text.
  EXPECT_EQ(rig.token.State().user_pin.secret, Text("24682468"));
}

TEST(Pinpad, ConfirmedSignaturesCoverAllThatWasShown) {
  TokenRig rig(WithRsaKeys("pinpad"));
  ASSERT_EQ(rig.LogIn(), kOk);
  const RsaKey key = RsaPublicKey(rig, 2);
  const Buffer data = Pattern(32);
  for (const uint32_t length : {25, 256, 257, 1024}) {
    const Buffer text = Pattern(length, 1);
    const Buffer digest = Digest("SHA256", Join(data, text));
    // Made anew for each length, because a call replaces the room in length with the size of its
    // signature. Both ways of signing are held against one digest, of the 32 data bytes followed
    // by the text.
    Output whole;
    Output chained;
    EXPECT_EQ(Drv_SignConfirmed(rig.ctx, 2, kSignSha256, data.data(), 32, text.data(), length, 0, 0,
                                0, 0, 0, whole.Data(), &whole.length),
              kOk);
    EXPECT_EQ(Drv_SignConfirmedChained(rig.ctx, 2, kSignSha256, text.data(), length, data.data(),
                                       chained.Data(), &chained.length),
              kOk);
    EXPECT_TRUE(key.Verify("SHA256", digest, whole.Get())) << length;
    EXPECT_TRUE(key.Verify("SHA256", digest, chained.Get())) << length;
  }
}

TEST(Pinpad, FlowThatTheUserDoesNotFinishChangesNothing) {
  const struct {
    const char* user;
    uint32_t entry, wait, confirmation;
  } rows[] = {
      {"cancel", kErrPinpadCancelled, kErrPinpadCancelled, kErrPinpadCancelled},
      {"timeout", kErrFailed, kErrPinpadTimeout, kErrPinpadTimeout},
      {"refuse", kErrFailed, kErrFailed, kErrPinpadRefused},
      {"blocked", CardError(0x6983), CardError(0x6983), CardError(0x6983)},
  };
  const sim::TokenState before = WithRsaKeys("pinpad");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.user);
    // Each row starts with a new token from the same state, and logs in before the unwilling user
    // takes over.
    TokenRig rig(before);
    ASSERT_EQ(rig.LogIn(), kOk);
    const PadUser user(row.user);
    EXPECT_EQ(rig.LogIn(), row.entry);
    // Even the failed entry ends with this command, which releases the token, and the token
    // accepts it. FD091B00 does the same for the flows that wait.
    EXPECT_EQ(rig.trace.back(), "00220300 9000");

    Output out;
    EXPECT_EQ(Drv_SignConfirmedChained(rig.ctx, 2, 0, Pattern(9).data(), 9, nullptr, out.Data(),
                                       &out.length),
              row.confirmation);
    EXPECT_EQ(rig.Change(kUserPin, "123456", "abcdefgh"), row.wait);
    EXPECT_EQ(Initialise(rig, kInitKey), row.wait);
    EXPECT_EQ(rig.trace.back(), "FD091B00 9000");
    // Neither the PIN change nor the initialisation may leave a trace in the token once the user
    // has not confirmed it.
    EXPECT_TRUE(rig.token.State() == before);
  }
}

}  // namespace
}  // namespace test
