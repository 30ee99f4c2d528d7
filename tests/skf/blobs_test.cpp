// The blobs that the exports fill, as a peer reads them: by their offsets in GM/T 0016.

#include <functional>

#include "tests/skf/host.h"

namespace test {
namespace {

// What a host that did not clear its blob had left in it.
constexpr uint8_t kLeftover = 0xAA;
// Room behind the blob, which no export may touch.
constexpr size_t kMargin = 4;

// A blob as an export filled it; the same values as a reader of the standard lays them out, each
// number right-aligned behind zeros; and whether libcrypto takes the values for what they claim.
struct Filled {
  Buffer blob;
  Buffer expected;
  bool sound = false;
};

// The name ends up in the test's name, so it must be unique and hold just letters, digits and
// underscores. `run` is handed both the host and a container, though a fill may need one of them
// alone.
struct Fill {
  const char* name;
  std::function<Filled(const Host&, HCONTAINER)> run;
};

// GoogleTest finds this by argument-dependent lookup, and PrintToStringParamName turns its text
// into the test's name. Without it the name would come from a dump of the struct's bytes, which is
// no valid test name.
void PrintTo(const Fill& fill, std::ostream* out) { *out << fill.name; }

// A byte that an export skips stays AA, where the expected blob has a zero, so missing padding
// cannot pass unseen.
Buffer Leftovers(size_t size) { return Buffer(size + kMargin, kLeftover); }

// The export writes straight into the buffer, so the pointer holds only until `bytes` is resized.
template <typename Blob>
Blob* As(Buffer& bytes) {
  return reinterpret_cast<Blob*>(bytes.data());
}

Buffer Word(uint32_t value) { return BlobBytes(value); }

// The `size` bytes that end at `end`, as the last ones of a field of `width` bytes.
Buffer Number(const Buffer& blob, size_t end, size_t size, size_t width) {
  // `size` must not exceed `width`, since the subtraction is unsigned. With end 64, size 32 and
  // width 64 this gives 32 zeros and then bytes 32 to 63 of the blob.
  return Join(Buffer(width - size), Slice(blob, end - size, size));
}

Buffer WithMargin(const Buffer& blob) { return Join(blob, Buffer(kMargin, kLeftover)); }

Filled EccPublicKey(const Buffer& blob, HCONTAINER container) {
  // X takes bytes 4 to 67 and Y bytes 68 to 131, so their last 32 bytes start at 36 and 100.
  // Laying the key out afresh from these exposes a wrong length word or padding that is not zero.
  const Sm2Key key = Sm2Key::FromPublic(Join(Slice(blob, 36, 32), Slice(blob, 100, 32)));
  return {blob, WithMargin(BlobBytes(PublicBlob(key))), Party{.sm2 = key}.Verifies(container)};
}

Filled RsaPublicKey(const Buffer& blob, ULONG bits, HCONTAINER container) {
  // The modulus field ends at 264, whatever the key size: 1024 bits start at 136, 2048 bits at 8.
  // The four bytes of the exponent follow it.
  const RsaKey key = RsaKey::FromPublic(Slice(blob, 264 - bits / 8, bits / 8), Slice(blob, 264, 4));
  return {blob, WithMargin(BlobBytes(PublicBlob(key))), Party{.rsa = key}.Verifies(container)};
}

Filled Signature(const Buffer& blob, const Sm2Key& signer, const Buffer& digest) {
  // Both numbers come from the blob itself, so the comparison judges the padding and the margin;
  // whether the numbers are right is left to Verify.
  const Buffer expected = Join(Number(blob, 64, 32, 64), Number(blob, 128, 32, 64));
  return {blob, WithMargin(expected),
          signer.Verify(digest, Join(Slice(blob, 32, 32), Slice(blob, 96, 32)))};
}

// Of 16 bytes: `message`, or a session key that only the recipient learns.
Filled Cipher(const Buffer& blob, const Sm2Key& recipient, const std::optional<Buffer>& message) {
  const Buffer raw = RawCipher(blob);
  const std::optional<Buffer> plain = recipient.Decrypt(raw);
  // Without a message to compare, the length is all that is checked of the plaintext. A wrong
  // recipient still shows, because SM2 decryption checks a hash and then gives no plaintext.
  return {blob, WithMargin(CipherBlob(raw)),
          plain && plain->size() == 16 && (!message || plain == message)};
}

Filled RsaPrivateKey(const Buffer& blob, ULONG bits, DEVHANDLE device) {
  const size_t size = bits / 8;
  const size_t half = size / 2;
  // The numbers are copied from the blob, so this checks the header, the exponent, the zeros and
  // the margin. After the private exponent, which ends at 524, come five numbers of half the size
  // in fields of 128 bytes. At 1024 bits the first of them is 64 bytes long and fills 588 to 651.
  const Buffer expected = Join(
      Word(SGD_RSA), Word(bits), Number(blob, 264, size, 256), Hex("00010001"),
      Number(blob, 524, size, 256), Number(blob, 652, half, 128), Number(blob, 780, half, 128),
      Number(blob, 908, half, 128), Number(blob, 1036, half, 128), Number(blob, 1164, half, 128));
  const RsaKey key = RsaKey::FromPublic(Slice(blob, 264 - size, size), Hex("010001"));
  // The leading zero byte keeps the block below the modulus, as the raw operation needs.
  const Buffer block = Join(Buffer(1), Pattern(size - 1));
  const auto raised = Output([&](BYTE* out, ULONG* n) {
    return SKF_ExtRSAPriKeyOperation(device,
                                     reinterpret_cast<const RSAPRIVATEKEYBLOB*>(blob.data()),
                                     block.data(), SizeOf(block), out, n);
  });
  // The public key undoes what the private blob did, which shows that the two belong together.
  return {blob, WithMargin(expected), raised && key.RawPublic(*raised) == block};
}

template <ULONG bits>
Filled GenRSAKeyPair(const Host&, HCONTAINER container) {
  Buffer blob = Leftovers(sizeof(RSAPUBLICKEYBLOB));
  EXPECT_OK(SKF_GenRSAKeyPair(container, bits, As<RSAPUBLICKEYBLOB>(blob)));
  return RsaPublicKey(blob, bits, container);
}

// The container goes unused: the private key leaves in the blob, and the device is then asked to
// work with it.
template <ULONG bits>
Filled GenExtRSAKey(const Host& host, HCONTAINER) {
  Buffer blob = Leftovers(sizeof(RSAPRIVATEKEYBLOB));
  EXPECT_OK(SKF_GenExtRSAKey(host.device, bits, As<RSAPRIVATEKEYBLOB>(blob)));
  return RsaPrivateKey(blob, bits, host.device);
}

// 256 bits stand for SM2 here, any other size for RSA.
template <ULONG bits>
Filled ExportPublicKey(const Host&, HCONTAINER container) {
  EXPECT_OK(GenerateKey(container, bits));
  Buffer blob = Leftovers(bits == 256 ? sizeof(ECCPUBLICKEYBLOB) : sizeof(RSAPUBLICKEYBLOB));
  // The margin is offered as room too: for SM2 136 bytes go in, and the length must come back as
  // 132.
  ULONG length = SizeOf(blob);
  EXPECT_OK(SKF_ExportPublicKey(container, TRUE, blob.data(), &length));
  EXPECT_EQ(length, SizeOf(blob) - kMargin);
  return bits == 256 ? EccPublicKey(blob, container) : RsaPublicKey(blob, bits, container);
}

const Fill kFills[] = {
    {"GenECCKeyPair",
     [](const Host&, HCONTAINER container) {
       Buffer blob = Leftovers(sizeof(ECCPUBLICKEYBLOB));
       EXPECT_OK(SKF_GenECCKeyPair(container, SGD_SM2_1, As<ECCPUBLICKEYBLOB>(blob)));
       return EccPublicKey(blob, container);
     }},
    {"GenRSAKeyPair1024", GenRSAKeyPair<1024>},
    {"ExportPublicKeySm2", ExportPublicKey<256>},
    {"ExportPublicKeyRsa1024", ExportPublicKey<1024>},
    {"GenExtRSAKey1024", GenExtRSAKey<1024>},
#ifndef _WIN32  // too slow under Wine
    {"GenRSAKeyPair2048", GenRSAKeyPair<2048>},
    {"ExportPublicKeyRsa2048", ExportPublicKey<2048>},
    {"GenExtRSAKey2048", GenExtRSAKey<2048>},
#endif
    {"ECCSignData",
     [](const Host&, HCONTAINER container) {
       EXPECT_OK(GenerateKey(container));
       const Buffer digest = Pattern(32);
       Buffer blob = Leftovers(sizeof(ECCSIGNATUREBLOB));
       EXPECT_OK(SKF_ECCSignData(container, digest.data(), 32, As<ECCSIGNATUREBLOB>(blob)));
       return Signature(blob, Party::Of(container)->sm2.value(), digest);
     }},
    {"ExtECCSign",
     [](const Host& host, HCONTAINER) {
       const Sm2Key key = Sm2Key::Generate();
       const ECCPRIVATEKEYBLOB private_key = PrivateBlob(key);
       const Buffer digest = Pattern(32);
       Buffer blob = Leftovers(sizeof(ECCSIGNATUREBLOB));
       EXPECT_OK(SKF_ExtECCSign(host.device, &private_key, digest.data(), 32,
                                As<ECCSIGNATUREBLOB>(blob)));
       return Signature(blob, key, digest);
     }},
    {"ExtECCEncrypt",
     [](const Host& host, HCONTAINER) {
       const Sm2Key key = Sm2Key::Generate();
       const ECCPUBLICKEYBLOB public_key = PublicBlob(key);
       const Buffer message = Pattern(16);
       // The fixed fields take 164 bytes, and the ciphertext behind them is as long as the
       // message.
       Buffer blob = Leftovers(164 + 16);
       EXPECT_OK(SKF_ExtECCEncrypt(host.device, &public_key, message.data(), 16,
                                   As<ECCCIPHERBLOB>(blob)));
       return Cipher(blob, key, message);
     }},
    {"ECCExportSessionKey",
     [](const Host&, HCONTAINER container) {
       const Sm2Key key = Sm2Key::Generate();
       const ECCPUBLICKEYBLOB public_key = PublicBlob(key);
       Buffer blob = Leftovers(164 + 16);
       HANDLE session_key = nullptr;
       EXPECT_OK(SKF_ECCExportSessionKey(container, SGD_SM4_ECB, &public_key,
                                         As<ECCCIPHERBLOB>(blob), &session_key));
       // The handle is not needed, as the check works on the wrapped key in the blob.
       SKF_CloseHandle(session_key);
       return Cipher(blob, key, std::nullopt);
     }},
};

class Blobs : public SkfTest, public testing::WithParamInterface<Fill> {
  // A fatal failure in here keeps the test's body from running, so no fill starts without a login.
  void SetUp() override {
    SkfTest::SetUp();
    ASSERT_OK(host->LogIn());
  }
};

// Layout and soundness are checked apart, as a well-padded blob can still hold wrong numbers. In
// the hex text two digits stand for a byte, so a difference leads back to its offset.
TEST_P(Blobs, HoldEveryNumberRightAlignedBehindZeros) {
  const Filled filled = GetParam().run(*host, host->Create("main"));
  EXPECT_EQ(ToHex(filled.blob), ToHex(filled.expected));
  EXPECT_TRUE(filled.sound);
}

INSTANTIATE_TEST_SUITE_P(ThatExportsFill, Blobs, testing::ValuesIn(kFills),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace test
