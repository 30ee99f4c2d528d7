/*
 * Checks the adapters for key blobs, RSA, SM2 and certificates against libcrypto, which the key
 * classes of the test support wrap, and against bytes worked out by hand. Where padding or k is
 * random, results cannot be compared directly, so one side makes them and the other undoes or
 * verifies them. The helpers turn a refusal into nullopt and a key or blob into its eight numbers
 * in slot order: n, e, d, p, q, dP, dQ, qInv.
 */
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include "crypto/certificate.h"
#include "crypto/dev_crypto.h"
#include "crypto/key_blob.h"
#include "crypto/methods.h"
#include "crypto/rsa.h"
#include "crypto/rsa_blob.h"
#include "crypto/rsa_key.h"
#include "crypto/sm2.h"
#include "tests/crypto/crypto_test.h"

namespace Zemba {
namespace {

using namespace test;

using KeyBlob = CryptoTest;
using Rsa = CryptoTest;
using Sm2 = CryptoTest;
using Certificates = CryptoTest;

using Numbers = std::vector<Buffer>;

// Its exponent is not the usual one, and its length neither 1024 bits nor whole pairs of bytes.
const RsaKey& OddKey() {
  // Generated at the first call and shared from then on, so its numbers differ from run to run and
  // the tests must not count on them.
  static const RsaKey key = RsaKey::Generate(776, 17);
  return key;
}
// 776 / 8. Each prime has 388 bits and so takes 49 bytes, the first of them half empty.
constexpr size_t kOddSize = 97;

// p = 251 and q = 257, small enough to check by hand, in both orders of the primes.
const Numbers kAscending = {Hex("FBFB"), Hex("07"), Hex("23B7"), Hex("FB"),
                            Hex("0101"), Hex("8F"), Hex("B7"),   Hex("2A")};
// n, e and d do not depend on the order: 7 * 9143 = 64001, which is 1 mod 250 * 256. The primes
// trade places, and so do dP and dQ, but qInv is a new number: 257 * 42 is 1 mod 251, while 251 *
// 214 = 53714 is 1 mod 257.
const Numbers kDescending = {Hex("FBFB"), Hex("07"), Hex("23B7"), Hex("0101"),
                             Hex("FB"),   Hex("B7"), Hex("8F"),   Hex("D6")};

Numbers NumbersOf(const RsaKey& key) {
  return {key.N(), key.E(), key.D(), key.P(), key.Q(), key.DP(), key.DQ(), key.QInv()};
}

Numbers NumbersOf(Bytes blob) {
  Numbers numbers;
  for (size_t slot = 1; slot <= 8; ++slot) {
    // value() throws for a component that cannot be read, which fails the test that asked.
    numbers.push_back(ToBuffer(KeyBlobComponent(blob, KeySlot{slot}).value()));
  }
  return numbers;
}

// Laid out by hand.
Buffer BlobOf(const Numbers& numbers, size_t slot_size, const char* magic = "ME 9") {
  // Slot 0 holds the magic and, at 4 * slot, the length of each number. The number itself starts
  // its own slot and has zeros behind it. Eight lengths and the magic take 4 + 8 * 4 = 36 bytes,
  // so 36 is the smallest slot that holds this header.
  Buffer blob((numbers.size() + 1) * slot_size);
  CopyBytes(blob, Text(magic));
  for (size_t slot = 1; slot <= numbers.size(); ++slot) {
    CopyBytes(MutableBytes(blob).subspan(4 * slot), BytesOf(Size32(numbers[slot - 1])));
    CopyBytes(MutableBytes(blob).subspan(slot_size * slot), numbers[slot - 1]);
  }
  return blob;
}

Numbers With(Numbers numbers, KeySlot slot, const char* hex) {
  numbers[slot - 1] = Hex(hex);
  return numbers;
}

TEST_F(KeyBlob, ComponentsStayInsideTheirSlots) {
  Buffer blob(kPublicKeySlots * 36);
  // The blob is still all zeros and has no magic, so it takes no component yet.
  EXPECT_FALSE(PutKeyBlobComponent(blob, kSlotModulus, Pattern(1)));
  // One byte short, 107 bytes do not divide into three slots.
  EXPECT_FALSE(StartKeyBlob(MutableBytes(blob).subspan(1), kPublicKeyMagic));
  ASSERT_TRUE(StartKeyBlob(blob, kPublicKeyMagic));
  EXPECT_TRUE(PutKeyBlobComponent(blob, kSlotModulus, Pattern(36)));
  EXPECT_TRUE(PutKeyBlobComponent(blob, kSlotPublicExponent, Hex("03")));
  // 37 bytes are one too many for the slot, and a public key has no slot for the private exponent,
  // not even for an empty one. The comparison below shows that neither refusal wrote anything.
  EXPECT_FALSE(PutKeyBlobComponent(blob, kSlotModulus, Pattern(37, 1)));
  EXPECT_FALSE(PutKeyBlobComponent(blob, kSlotPrivateExponent, {}));
  EXPECT_EQ(blob, BlobOf({Pattern(36), Hex("03")}, 36, "ME 3"));

  EXPECT_EQ(ToBuffer(KeyBlobComponent(blob, kSlotModulus).value()), Pattern(36));
  EXPECT_FALSE(KeyBlobComponent(blob, kSlotPrivateExponent));
  // 35 bytes end inside the first slot, before the modulus begins.
  EXPECT_FALSE(KeyBlobComponent(Bytes(blob).first(35), kSlotModulus));
  // Raises the stored length of the modulus from 36 to 37, past the end of its slot.
  blob[4] = 37;
  EXPECT_FALSE(KeyBlobComponent(blob, kSlotModulus));
}

TEST_F(KeyBlob, DerKeyFillsSlotsOfItsOwnOrOfAGivenSize) {
  const Buffer der = OddKey().PrivateDer();
  const auto convert = [](Bytes from, size_t room) {
    return Written(room, [&](auto... out) { return Crypto_DerKeyToBlob(from, out...); });
  };
  EXPECT_EQ(convert(der, 4096), BlobOf(NumbersOf(OddKey()), kOddSize));
  // The blob takes nine slots of 97 bytes, 873 in all, and here one is missing.
  EXPECT_EQ(convert(der, 9 * kOddSize - 1), std::nullopt);
  EXPECT_EQ(convert(Bytes(der).first(der.size() - 1), 4096), std::nullopt);

  Buffer blob(kKeyPairBlobSize);
  EXPECT_EQ(Crypto_DerKeyToSizedBlob(der, blob), 1);
  EXPECT_EQ(blob, BlobOf(NumbersOf(OddKey()), 256));
  // This room makes slots of 96 bytes, one too few for the modulus.
  EXPECT_EQ(Crypto_DerKeyToSizedBlob(der, MutableBytes(blob).first(9 * (kOddSize - 1))), 0);
}

TEST_F(KeyBlob, GeneratedKeyHasTheSizeAndExponentAskedFor) {
  const auto generate = [](uint32_t bits, uint32_t e) {
    return Written(4096, [&](auto... out) { return Crypto_GenerateRsaKeyBlob(bits, e, out...); });
  };
  const Buffer blob = generate(1024, 65537).value();
  // Nine slots of 1024 / 8 = 128 bytes.
  EXPECT_EQ(blob.size(), 1152u);
  EXPECT_EQ(NumbersOf(blob)[1], Hex("010001"));
  EXPECT_TRUE(Crypto_IsConsistentKeyBlob(blob));
  EXPECT_EQ(generate(0, 65537), std::nullopt);
  EXPECT_EQ(generate(16384, 65537), std::nullopt);
  // An even exponent has no inverse modulo (p - 1)(q - 1), which is even too.
  EXPECT_EQ(generate(1024, 65536), std::nullopt);
}

TEST_F(KeyBlob, AnyWrongComponentMakesItInconsistent) {
  const Numbers numbers = NumbersOf(OddKey());
  EXPECT_TRUE(Crypto_IsConsistentKeyBlob(BlobOf(numbers, 256)));
  EXPECT_TRUE(Crypto_IsConsistentKeyBlob(BlobOf(kAscending, 36)));
  for (size_t i = 0; i < numbers.size(); ++i) {
    Numbers wrong = numbers;
    // Flipping bit 1 of the last byte keeps an odd number odd, so a look at parity alone would not
    // notice the change.
    wrong[i].back() ^= 2;
    EXPECT_FALSE(Crypto_IsConsistentKeyBlob(BlobOf(wrong, 256))) << i;
  }
  EXPECT_FALSE(Crypto_IsConsistentKeyBlob(BlobOf(Numbers(8), 256)));
  // With 1 everywhere n = p * q and e * d = 1 hold, and yet this is no key.
  EXPECT_FALSE(Crypto_IsConsistentKeyBlob(BlobOf(Numbers(8, Hex("01")), 256)));
}

TEST_F(KeyBlob, NormalisingPutsTheLargerPrimeFirst) {
  Buffer blob = BlobOf(kAscending, 36);
  EXPECT_EQ(Crypto_NormalizeKeyBlob(blob), 1);
  EXPECT_EQ(NumbersOf(blob), kDescending);
  EXPECT_TRUE(Crypto_IsConsistentKeyBlob(blob));
}

TEST_F(KeyBlob, NormalisingLeavesAloneWhatIsInOrderOrUnsound) {
  // Claims 37 bytes for a number in a slot of 36. The last slot begins at 8 * 36 = 288, so there
  // the claim runs to 325 in a blob of 324.
  const auto too_long = [](KeySlot slot) {
    Buffer blob = BlobOf(kAscending, 36);
    blob[4 * slot] = 37;
    return blob;
  };
  // Each row returns 1 with the blob unchanged: having nothing to swap is no failure. In "no
  // inverse" q is 502 = 2 * 251, larger than p, so a swap is called for, but the two share a
  // factor and no new qInv exists.
  const std::pair<const char*, Buffer> cases[] = {
      {"in order", BlobOf(kDescending, 36)},
      {"a public key", BlobOf(kAscending, 36, "ME 3")},
      {"no inverse", BlobOf(With(kAscending, kSlotPrime2, "01F6"), 36)},
      {"p = 0", BlobOf(With(kAscending, kSlotPrime1, ""), 36)},
      {"q beyond its slot", too_long(kSlotPrime2)},
      {"dQ beyond its slot", too_long(kSlotExponent2)},
      {"qInv beyond the blob", too_long(kSlotCoefficient)},
      {"only a magic", Text("ME 9")},
  };
  for (const auto& [name, original] : cases) {
    Buffer blob = original;
    EXPECT_EQ(Crypto_NormalizeKeyBlob(blob), 1) << name;
    EXPECT_EQ(blob, original) << name;
  }
}

Buffer CapiBlobOf(const RsaKey& key, const char* algorithm) {
  // The format is little-endian with fixed widths: a number is reversed, and the zeros that fill
  // it up come last, where its high bytes are. The bit length 776 = 0x0308 is therefore written
  // 08030000.
  const auto field = [](Buffer number, size_t width) {
    std::reverse(number.begin(), number.end());
    number.resize(width);
    return number;
  };
  return Join(Hex("07020000"), Hex(algorithm), Text("RSA2"), Hex("08030000"), field(key.E(), 4),
              field(key.N(), 97), field(key.P(), 49), field(key.Q(), 49), field(key.DP(), 49),
              field(key.DQ(), 49), field(key.QInv(), 49), field(key.D(), 97));
}

// Both operations have the same signature, so one pointer type serves for either. They return the
// size written, or -1.
std::optional<Buffer> RunRsa(decltype(Crypto_RsaPublicOperation)* operation, Bytes exponent,
                             Bytes in, uint32_t flags, size_t room = kOddSize) {
  Buffer out(room);
  const int size = operation(OddKey().N(), exponent, in, out, flags);
  if (size == -1) return std::nullopt;
  out.resize(size);
  return out;
}

std::optional<Buffer> Public(Bytes in, uint32_t flags, size_t room = kOddSize) {
  // The exponent 17 with three zero bytes in front, which must make no difference.
  return RunRsa(Crypto_RsaPublicOperation, Hex("00000011"), in, flags, room);
}

std::optional<Buffer> Private(Bytes in, uint32_t flags) {
  return RunRsa(Crypto_RsaPrivateOperation, OddKey().D(), in, flags);
}

TEST_F(Rsa, AgreesWithLibcryptoWhateverThePublicExponent) {
  const RsaKey& key = OddKey();
  // Two leading zero bytes keep the block below n whatever key was generated, and check that a
  // result comes back at its full width.
  const Buffer message = Pattern(20), block = Join(Hex("0000"), Pattern(kOddSize - 2));
  for (const uint32_t flags : {0u, 3u, 0x80000000u, 0x80000003u}) {
    EXPECT_EQ(Public(block, flags), key.RawPublic(block)) << flags;
    EXPECT_EQ(Private(block, flags), key.RawPrivate(block)) << flags;
  }
  EXPECT_EQ(Private(key.RawPublic(block), 0), block);
  EXPECT_EQ(key.Decrypt(Public(message, 0x10001).value()), message);
  EXPECT_EQ(Private(key.Encrypt(message), 0x80000001), message);
  // Padding for a signature is fixed, so these bytes can be compared directly. Padding for
  // encryption is random, which is why the other lines go there and back.
  EXPECT_EQ(Private(message, 1), key.Sign("", message));
  // There is room for just the 20 bytes of the message; the padded block must not need any in
  // `out`.
  EXPECT_EQ(Public(key.Sign("", message), 0x80000001, message.size()), message);
  EXPECT_EQ(Private(Public(message, 4).value(), 0x80000004), message);

  // The same buffer is input and output, and the call goes through the table of functions with
  // plain pointers and lengths.
  Buffer in_place = block;
  EXPECT_EQ(kDevCryptoFunctions.RsaPublicOperation(key.N().data(), kOddSize, key.E().data(), 1,
                                                   in_place.data(), kOddSize, in_place.data(), 0),
            97);
  EXPECT_EQ(in_place, key.RawPublic(block));
}

TEST_F(Rsa, RefusesWhatDoesNotFitTheKeyOrTheOutput) {
  const Buffer block = Join(Hex("00"), Pattern(kOddSize - 1));
  // 97 bytes of FF are above any modulus of 776 bits.
  EXPECT_EQ(Public(Buffer(kOddSize, 0xFF), 0), std::nullopt);
  EXPECT_EQ(Private(Buffer(kOddSize, 0xFF), 0), std::nullopt);
  // PKCS #1 padding takes at least 11 bytes, which leaves 97 - 11 = 86 for the message. This one
  // has 87.
  EXPECT_EQ(Public(Pattern(kOddSize - 10), kRsaPaddingPkcs1), std::nullopt);
  // The public operation brings back `block`, which carries no such padding to remove.
  EXPECT_EQ(Public(OddKey().RawPrivate(block), kRsaDecrypt | kRsaPaddingPkcs1), std::nullopt);
  EXPECT_EQ(Public(block, 0, kOddSize - 1), std::nullopt);
  // An exponent of zero, then the same for the private one, and last a modulus of zero.
  EXPECT_EQ(RunRsa(Crypto_RsaPublicOperation, Buffer(4), block, 0), std::nullopt);
  EXPECT_EQ(RunRsa(Crypto_RsaPrivateOperation, Buffer(kOddSize), block, 0), std::nullopt);
  Buffer out(kOddSize);
  EXPECT_EQ(Crypto_RsaPrivateOperation(Buffer(kOddSize), OddKey().D(), block, out, 0), -1);
}

TEST_F(Rsa, CapiFieldsKeepTheirWidthsWhenNumbersAreShort) {
  const auto convert = [](const char* coefficient) {
    // Not a working key, as only the layout is tested. n = 7F0001 has 23 bits, so n and d take 3
    // bytes and the other five numbers 2 each. Thus p = 9 becomes 0900, and dQ = 0 still takes its
    // 0000.
    const UniqueRsa rsa = DecodeRsaPrivateKey(
        Join(Hex("3020 020100 02037F0001 020107 020105 020109 02020101 02010F 020100 0203"),
             Hex(coefficient)));
    return Written(99,
                   [&](auto... out) { return Crypto_RsaToCapiPrivateBlob(rsa.get(), 2, out...); });
  };
  EXPECT_EQ(convert("00AB01"),
            Join(Hex("07020000 00240000"), Text("RSA2"),
                 Hex("17000000 07000000 01007F 0900 0101 0F00 0000 01AB 050000")));
  // This coefficient needs three bytes and its field has two. The one above has three as well, but
  // the first is zero.
  EXPECT_EQ(convert("01AB01"), std::nullopt);
}

TEST_F(Rsa, PublicKeyTravelsAsDer) {
  // The modulus gains a zero byte, since DER would read a leading FB as negative; the exponent
  // 0007 loses the zero it does not need.
  const Buffer der = Hex("3008 0203 00FBFB 0201 07");
  const auto encode = [](auto... out) {
    return Crypto_RsaPublicKeyToDer(Hex("FBFB"), Hex("0007"), out...);
  };
  EXPECT_EQ(Written(10, encode), der);
  EXPECT_EQ(Written(9, encode), std::nullopt);

  Buffer n(2), e(1);
  uint32_t n_length = 0, e_length = 0;
  EXPECT_EQ(Crypto_RsaPublicKeyFromDer(der, n, &n_length, e, &e_length), 1);
  EXPECT_EQ(Join(Bytes(n).first(n_length), Bytes(e).first(e_length)), Hex("FBFB 07"));
  // `e` has one byte and the modulus needs two.
  EXPECT_EQ(Crypto_RsaPublicKeyFromDer(der, e, &n_length, e, &e_length), 0);
  EXPECT_EQ(Crypto_RsaPublicKeyFromDer(Bytes(der).first(9), n, &n_length, e, &e_length), 0);
}

std::optional<Buffer> Sm2Sign(Bytes d, Bytes digest, size_t room = kSm2SignatureSize) {
  Buffer signature(room);
  uint32_t der_length = 0;
  // This call returns 0 for success, unlike most of its neighbours. It writes the raw r | s and
  // reports the length that the DER form would have, which is longer by its tags and lengths.
  if (Crypto_Sm2SignWithKey(d, digest, signature, &der_length, kSm2NoIdentity) != 0) return {};
  EXPECT_GT(der_length, kSm2SignatureSize);
  return signature;
}

int Sm2Verify(const Sm2Key& key, Bytes digest, Bytes signature) {
  return Crypto_Sm2VerifyWithKey(key.X(), key.Y(), digest, signature, {}, kSm2NoIdentity);
}

std::optional<Buffer> Sm2Encrypt(Bytes x, Bytes y, Bytes message, size_t overhead = 97) {
  Buffer cipher(message.size() + overhead);
  // Starts at 1 so that the check below can tell whether a failure sets it to 0.
  uint32_t length = 1;
  const int result = Crypto_Sm2EncryptWithKey(x, y, message, cipher, &length);
  EXPECT_EQ(result, length != 0 ? static_cast<int>(length) : -1);
  if (length != cipher.size()) return std::nullopt;
  return cipher;
}

std::optional<Buffer> Sm2Decrypt(Bytes d, Bytes raw, size_t missing_room = 0) {
  // The raw form is 04, x and y in 65 bytes, then the encrypted message, then a hash of 32.
  // Decrypting wants DER, so the parts are converted first.
  const Bytes c2 = raw.subspan(65, raw.size() - 97);
  Buffer der(c2.size() + kSm2DerCipherOverhead), plain(c2.size() - missing_room);
  uint32_t length = 0;
  Crypto_Sm2CipherToDer(raw.subspan(1, 32), raw.subspan(33, 32), c2, raw.last(32), der, &length);
  if (Crypto_Sm2DecryptWithKey(d, Bytes(der).first(length), plain) == 0) return std::nullopt;
  return plain;
}

void ExpectAgreement(const Sm2Key& key, size_t message_size) {
  SCOPED_TRACE("d = " + ToHex(key.D()));
  // The digest is of the message alone, with no identity mixed in, so both sides must be told to
  // take it as it is.
  const Buffer message = Pattern(message_size, message_size), digest = Digest("SM3", message);
  EXPECT_TRUE(key.Verify(digest, Sm2Sign(key.D(), digest).value()));
  EXPECT_EQ(Sm2Verify(key, digest, key.Sign(digest)), 1);
  EXPECT_EQ(key.Decrypt(Sm2Encrypt(key.X(), key.Y(), message).value()), message);
  EXPECT_EQ(Sm2Decrypt(key.D(), key.Encrypt(message)), message);
}

// The first 28 of the 32 bytes of the order n, which ends in 39D54123. The tests add the last four
// to get numbers close to n.
const Buffer kOrderHead = Hex("FFFFFFFE FFFFFFFF FFFFFFFF FFFFFFFF 7203DF6B 21C6052B 53BBF409");

TEST_F(Sm2, AgreesWithLibcryptoInBothDirections) {
  // 31, 32 and 33 lie around one SM3 output, the unit in which the key stream is made. 127 is the
  // longest content whose DER length takes one byte, and 70'000 does not fit in 16 bits.
  for (const size_t size : {4, 16, 31, 32, 33, 127, 400, 70'000}) {
    ExpectAgreement(Sm2Key::Generate(), size);
  }
  ExpectAgreement(Sm2Key::FromPrivate(Hex("01")), 16);
  // n - 2, the largest private key that can sign, since 1 + d must not be 0 mod n.
  ExpectAgreement(Sm2Key::FromPrivate(Join(kOrderHead, Hex("39D54121"))), 16);
}

// One number in 256 begins with a zero byte.
TEST_F(Sm2, NumbersKeepTheirLeadingZeros) {
  const Buffer message = Pattern(16), digest = Join(Hex("00"), Pattern(31));
  // This small d has a public point whose x begins with a zero byte, as the assertion confirms, so
  // the key covers d and x at once.
  const Sm2Key key = Sm2Key::FromPrivate(Hex("0147"));
  const Buffer d = key.D(), x = key.X(), y = key.Y();
  ASSERT_EQ(x[0], 0);

  Buffer signature, cipher;
  // k is random, so signing the same digest again gives new numbers. The loop stops when r or s
  // begins with a zero byte, after about 128 tries on average.
  do signature = Sm2Sign(d, digest).value();
  while (signature[0] != 0 && signature[32] != 0);
  EXPECT_TRUE(key.Verify(digest, signature));
  EXPECT_EQ(Sm2Verify(key, digest, signature), 1);

  // The same for x and y of the random point, which start at bytes 1 and 33.
  do cipher = Sm2Encrypt(x, y, message).value();
  while (cipher[1] != 0 && cipher[33] != 0);
  EXPECT_EQ(key.Decrypt(cipher), message);
  EXPECT_EQ(Sm2Decrypt(d, cipher), message);
}

// With d = 1 the shared point is C1 itself, and the curve has a point whose x is 0.
TEST_F(Sm2, CoordinateThatIsZeroStillTakesItsPlace) {
  const Buffer x(32), message = Pattern(32);
  const Buffer y = Hex("FD4511E8 1736A60F 07E88A83 D6CF5A16 7FAE6D1A 9C9330E7 6E232E00 F5CDC154");
  // The key stream is the hash of x, y and a counter that starts at 1. The message has 32 bytes,
  // so one hash covers it.
  Buffer c2 = Digest("SM3", Join(x, y, Hex("00000001")));
  for (size_t i = 0; i < c2.size(); ++i) c2[i] ^= message[i];
  const Buffer cipher = Join(Hex("04"), x, y, c2, Digest("SM3", Join(x, message, y)));
  EXPECT_EQ(Sm2Decrypt(Hex("01"), cipher), message);
}

TEST_F(Sm2, RefusesUnfitKeysInputsAndOutputs) {
  const Sm2Key key = Sm2Key::FromPrivate(Hex("01"));
  const Buffer digest = Pattern(32), cipher = key.Encrypt(digest), signature = key.Sign(digest);
  // Zero, n - 1, n and n + 1. The second is below n, but 1 + d would be 0 and have no inverse.
  for (const Buffer& d : {Buffer(32), Join(kOrderHead, Hex("39D54122")),
                          Join(kOrderHead, Hex("39D54123")), Join(kOrderHead, Hex("39D54124"))}) {
    EXPECT_EQ(Sm2Sign(d, digest), std::nullopt) << ToHex(d);
    EXPECT_EQ(Sm2Decrypt(d, cipher), std::nullopt) << ToHex(d);
  }
  EXPECT_EQ(Sm2Sign(key.D(), Pattern(33)), std::nullopt);
  EXPECT_EQ(Sm2Sign(key.D(), digest, 63), std::nullopt);
  EXPECT_EQ(Sm2Decrypt(key.D(), cipher, 1), std::nullopt);
  // x given twice is not a point of the curve.
  EXPECT_EQ(Sm2Encrypt(key.X(), key.X(), digest), std::nullopt);
  EXPECT_EQ(Sm2Encrypt(key.X(), key.Y(), {}), std::nullopt);
  // One byte less than the 97 that a ciphertext adds to its message.
  EXPECT_EQ(Sm2Encrypt(key.X(), key.Y(), digest, 96), std::nullopt);
  EXPECT_EQ(Sm2Verify(key, Pattern(32, 1), signature), 0);
  // A signature of the wrong length counts as invalid, 0, and not as an error.
  EXPECT_EQ(Sm2Verify(key, digest, Bytes(signature).first(63)), 0);
  EXPECT_EQ(Crypto_Sm2VerifyWithKey(key.X(), key.X(), digest, signature, {}, kSm2NoIdentity), 0);
  EXPECT_EQ(Crypto_Sm2VerifyWithKey(key.X(), key.Y(), digest, signature, {}, 1), 0);
}

TEST_F(Sm2, ZIsThatOfLibcryptoAndNeedsNoPointOfTheCurve) {
  const Sm2Key key = Sm2Key::Generate();
  const Buffer message = Pattern(50), id = Pattern(300);
  const auto z_of_point = [&id](const Buffer& point) {
    return Written(32, [&](auto... out) { return Crypto_Sm2ComputeZWithKey(point, id, out...); });
  };
  Buffer z(32), other(32);
  ASSERT_EQ(Crypto_Sm2ComputeZ(key.X(), key.Y(), id, z), 1);
  // Libcrypto works out Z from the identity by itself, so it accepts this signature only if `z` is
  // the same value.
  EXPECT_TRUE(key.VerifyMessage(id, message, key.Sign(Digest("SM3", Join(z, message)))));
  EXPECT_EQ(z_of_point(Join(Hex("04"), key.XY())), z);

  // The variant that takes an encoded point refuses one off the curve, whereas the variant that
  // takes coordinates hashes whatever it is given, as the next line shows.
  EXPECT_EQ(z_of_point(Join(Hex("04"), key.X(), key.X())), std::nullopt);
  // 8191 bytes are 65528 bits, the most whole bytes that a 16-bit count can express. 8192 bytes
  // would be 65536 bits.
  EXPECT_EQ(Crypto_Sm2ComputeZ(Buffer(32), Buffer(32, 0xFF), Buffer(8191), other), 1);
  EXPECT_EQ(Crypto_Sm2ComputeZ(key.X(), key.Y(), Buffer(8192), other), 0);
}

TEST_F(Certificates, GiveThePointOrTheModulus) {
  struct OtherKey : Key {
    // An EC key on another curve, to show that being elliptic is not enough.
    OtherKey() : Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384")) {}
  };
  const auto key_in = [](Bytes der, size_t room) {
    return Written(room, [&](auto... out) { return Crypto_GetCertPublicKey(der, out...); });
  };
  const Sm2Key sm2 = Sm2Key::Generate();
  const Buffer rsa = OddKey().Certificate();
  // The point comes without its 04 byte, so 64 bytes are enough.
  EXPECT_EQ(key_in(sm2.Certificate(), 64), sm2.XY());
  EXPECT_EQ(key_in(sm2.Certificate(), 63), std::nullopt);
  EXPECT_EQ(key_in(rsa, kOddSize), OddKey().N());
  EXPECT_EQ(key_in(rsa, kOddSize - 1), std::nullopt);
  EXPECT_EQ(key_in(Bytes(rsa).first(rsa.size() - 1), 256), std::nullopt);
  EXPECT_EQ(key_in(OtherKey().Certificate(), 256), std::nullopt);
}

using Certificate = Owned<X509, X509_free>;

// As older software writes it: the certificates under RC2 and the key under triple DES.
Buffer Pkcs12Of(const Key& key, const Buffer& der, const Buffer& issuer_der) {
  const PrivateLibrary library;
  const auto certificate = FromDer<Certificate>(d2i_X509, der);
  const auto issuer = FromDer<Certificate>(d2i_X509, issuer_der);
  // The stack borrows the issuer. Freeing it below with sk_X509_free leaves the certificate to
  // `issuer`, while sk_X509_pop_free would free it twice.
  STACK_OF(X509)* chain = sk_X509_new_null();
  sk_X509_push(chain, issuer.get());
  const Owned<PKCS12, PKCS12_free> file(PKCS12_create_ex(
      "open", nullptr, key.Get(), certificate.get(), chain, NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
      NID_pbe_WithSHA1And40BitRC2_CBC, 1, 1, 0, library.Get(), nullptr));
  sk_X509_free(chain);
  // Errors left over from making the file would otherwise be blamed on the tested code when the
  // test is torn down.
  ERR_clear_error();
  Buffer bytes(4096);
  bytes.resize(ToDer(i2d_PKCS12, file.get(), bytes));
  return bytes;
}

Buffer ForSigningOnly(const Buffer& der) {
  const auto certificate = FromDer<Certificate>(d2i_X509, der);
  const Owned<X509_EXTENSION, X509_EXTENSION_free> usage(
      X509V3_EXT_conf_nid(nullptr, nullptr, NID_key_usage, "digitalSignature"));
  // X509_add_ext adds a copy, so `usage` still frees its own. The signature covers the extensions,
  // so the certificate has to be signed again.
  X509_add_ext(certificate.get(), usage.get(), -1);
  X509_sign(certificate.get(), OddKey().Get(), EVP_sha256());
  Buffer bytes(4096);
  bytes.resize(ToDer(i2d_X509, certificate.get(), bytes));
  return bytes;
}

TEST_F(Certificates, Pkcs12GivesItsKeyInTheFormAskedFor) {
  const Sm2Key sm2 = Sm2Key::Generate();
  const Buffer issuer = Sm2Key::Generate().Certificate(2, "issuer");
  const Buffer any_use = OddKey().Certificate();
  // A certificate without a key usage gives 1, and one for signatures alone gives 2, which also
  // changes the algorithm number in the CAPI blob. An SM2 key gives neither a usage nor an RSA
  // blob, so an empty `blob` marks that row.
  const struct {
    const Key& key;
    Buffer certificate;
    bool as_capi_blob;
    uint32_t usage;
    Buffer blob;
  } cases[] = {
      {OddKey(), any_use, false, 1, BlobOf(NumbersOf(OddKey()), kOddSize)},
      {OddKey(), any_use, true, 1, CapiBlobOf(OddKey(), "00A40000")},
      {OddKey(), ForSigningOnly(any_use), true, 2, CapiBlobOf(OddKey(), "00240000")},
      {sm2, sm2.Certificate(), false, 0, {}},
  };
  for (const auto& c : cases) {
    const Buffer file = Pkcs12Of(c.key, c.certificate, issuer);
    Pkcs12Import record = {file, "open", c.as_capi_blob};
    ASSERT_EQ(Crypto_ImportPkcs12(&record), 1);
    EXPECT_EQ(record.is_ec_key, c.blob.empty());
    EXPECT_EQ(record.usage, c.usage);
    EXPECT_EQ(ToBuffer(record.rsa_key), c.blob);
    EXPECT_EQ(record.certificate, c.certificate);
    // The chain holds the issuer alone, without the certificate that belongs to the key.
    EXPECT_EQ(record.chain, std::vector<Buffer>{issuer});
  }
}

TEST_F(Certificates, Pkcs12NeedsItsPasswordAndAllItsBytes) {
  const Buffer file = Pkcs12Of(OddKey(), OddKey().Certificate(), Sm2Key::Generate().Certificate());
  Pkcs12Import wrong_password = {file, "shut"};
  // The password is right here, but the last byte of the file is gone.
  Pkcs12Import cut_short = {Bytes(file).first(file.size() - 1), "open"};
  EXPECT_EQ(Crypto_ImportPkcs12(&wrong_password), 0);
  EXPECT_EQ(Crypto_ImportPkcs12(&cut_short), 0);
}

}  // namespace
}  // namespace Zemba
