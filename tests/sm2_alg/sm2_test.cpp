/*
 * Checks the SM2 functions against published numbers and against libcrypto, from the curve through
 * hashing and encryption to signatures. The constants hold one key pair with its hashes, signature
 * and ciphertext, and the tests use them whole or with one part spoiled. Keys are made with only a
 * private or only a public half, so that operations also meet a key that lacks what they need.
 * Random output is checked by undoing or verifying it with the other half.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sm2_alg/sm2_cipher.h"
#include "sm2_alg/sm2_hash.h"
#include "sm2_alg/sm2_signature.h"
#include "tests/support/judge.h"

namespace Zemba {
namespace {

using namespace test;

// The examples of GB/T 32918.5.
const Buffer kD = Hex("3945208F 7B2144B1 3F36E38A C6D39F95 88939369 2860B51A 42FB81EF 4DF7C5B8");
const Buffer kX = Hex("09F9DF31 1E5421A1 50DD7D16 1E4BC5C6 72179FAD 1833FC07 6BB08FF3 56F35020");
const Buffer kY = Hex("CCEA490C E26775A5 2DC6EA71 8CC1AA60 0AED05FB F35E084A 6632F607 2DA9AD13");
const Buffer kId = Text("1234567812345678");
const Buffer kZ = Hex("B2E14C5C 79C6DF5B 85F4FE7E D8DB7A26 2B9DA7E0 7CCB0EA9 F4747B8C CDA8A4F3");
const Buffer kE = Hex("F0B43E94 BA45ACCA ACE692ED 534382EB 17E6AB5A 19CE7B31 F4486FDF C0D28640");
const Buffer kR = Hex("F5A03B06 48D2C463 0EEAC513 E1BB81A1 5944DA38 27D5B741 43AC7EAC EEE720B3");
const Buffer kS = Hex("B1B6AA29 DF212FD8 763182BC 0D421CA1 BB9038FD 1F7F42D4 840B69C4 85BBC1AA");
const Buffer kX1 = Hex("04EBFC71 8E8D1798 62043226 8E77FEB6 415E2EDE 0E073C0F 4F640ECD 2E149A73");
const Buffer kY1 = Hex("E858F9D8 1E5430A5 7B36DAAB 8F950A3C 64E6EE6A 63094D99 283AFF76 7E124DF0");
const Buffer kC3 = Hex("59983C18 F809E262 923C53AE C295D303 83B54E39 D609D160 AFCB1908 D0BD8766");
const Buffer kC2 = Hex("21886CA9 89CA9C7D 58087307 CA93092D 651EFA");
// A DER sequence of 124 bytes: 34 for x1, 35 for y1, 34 for C3 and 21 for C2. y1 begins with E8,
// whose top bit would make it negative, so a zero byte goes before it. The parts must be defined
// above this, as they are joined at start-up.
const Buffer kCipherDer =
    Join(Hex("307C 0220"), kX1, Hex("0221 00"), kY1, Hex("0420"), kC3, Hex("0413"), kC2);

const Buffer kOrder = Hex(sm2alg_curve.order);

// An empty argument leaves that half of the key unset.
std::unique_ptr<sm2alg_key> NewKey(const Buffer& d, const Buffer& xy) {
  auto key = sm2alg_new_key(kSm2CurveId);
  EXPECT_TRUE(d.empty() || sm2alg_set_private_key(key.get(), d));
  EXPECT_TRUE(xy.empty() || sm2alg_set_public_key(key.get(), Join(Hex("04"), xy)));
  return key;
}

auto PrivateKey() { return NewKey(kD, {}); }
auto PublicKey() { return NewKey({}, Join(kX, kY)); }

TEST(Sm2Curve, IsTheRecommendedOneUnderBothItsNumbers) {
  const EcGroup built_in(EC_GROUP_new_by_curve_name(NID_sm2));
  for (const int id : {415, NID_sm2}) {
    const EcGroup group = sm2alg_new_group(id);
    EXPECT_EQ(EC_GROUP_get_curve_name(group.get()), id);
    // EC_GROUP_cmp also compares the names when both are set, so the group numbered 415 must be
    // renamed before its parameters can match.
    EC_GROUP_set_curve_name(group.get(), NID_sm2);
    EXPECT_EQ(EC_GROUP_cmp(group.get(), built_in.get(), nullptr), 0);
  }
  EXPECT_EQ(EC_GROUP_get_degree(sm2alg_new_group(NID_secp384r1).get()), 384);
  EXPECT_EQ(sm2alg_new_key(NID_sha1), nullptr);
}

TEST(Sm2Hash, GivesThePublishedZAndE) {
  Buffer digest(kSm3DigestSize);
  EXPECT_EQ(sm2alg_compute_z(kId, Sm3Output(digest), PublicKey().get()), 32u);
  EXPECT_EQ(digest, kZ);
  EXPECT_EQ(sm2alg_compute_e(kId, Text("message digest"), Sm3Output(digest), PublicKey().get()),
            32u);
  EXPECT_EQ(digest, kE);
  EXPECT_EQ(sm2alg_compute_e(kId, {}, Sm3Output(digest), PrivateKey().get()), 0u);

  Buffer input(kId.size() + kSm2ZInputOverhead);
  // One byte too little room gives 0; the exact size then gives the whole input, whose SM3 digest
  // is Z.
  EXPECT_EQ(sm2alg_z_input(PublicKey().get(), kId, MutableBytes(input).subspan(1)), 0u);
  EXPECT_EQ(sm2alg_z_input(PublicKey().get(), kId, input), input.size());
  EXPECT_EQ(Digest("SM3", input), kZ);
}

TEST(Sm2Hash, KdfCutsTheLastBlockShort) {
  const Buffer z = Pattern(64);
  // Each block is the digest of z and a counter that starts at 1. A size of 33 takes the first
  // block and one byte of the second.
  const Buffer stream =
      Join(Digest("SM3", Join(z, Hex("00000001"))), Digest("SM3", Join(z, Hex("00000002"))));
  for (const size_t size : {0, 1, 32, 33, 64}) {
    Buffer out(size);
    sm2alg_kdf(z, out);
    EXPECT_EQ(out, ToBuffer(Bytes(stream).first(size)));
  }
}

TEST(Sm2Cipher, DecryptsThePublishedExample) {
  Buffer plain(kC2.size());
  EXPECT_EQ(sm2alg_decrypt(kCipherDer, plain, PrivateKey().get()), 19);
  EXPECT_EQ(plain, Text("encryption standard"));
  EXPECT_EQ(sm2alg_decrypt(kCipherDer, plain, PublicKey().get()), 0);
}

TEST(Sm2Cipher, RefusesADamagedCiphertextAndWritesNothing) {
  const Bignum p = ToBignum(Hex(sm2alg_curve.p));
  // Each damage leaves the other parts valid. Adding p keeps x1 the same modulo p, so only a check
  // of its range can refuse it. Bytes 18 and 31 are the last of C2 and C3.
  const std::pair<const char*, std::function<void(SM2_CIPHER&)>> damages[] = {
      {"C1 off the curve", [](SM2_CIPHER& c) { BN_add_word(c.y, 1); }},
      {"x1 beyond the field", [&p](SM2_CIPHER& c) { BN_add(c.x, c.x, p.get()); }},
      {"C2 changed", [](SM2_CIPHER& c) { c.cipherText->data[18] ^= 1; }},
      {"C2 empty", [](SM2_CIPHER& c) { SetContents(c.cipherText, {}); }},
      {"C3 changed", [](SM2_CIPHER& c) { c.hash->data[31] ^= 1; }},
      {"C3 short", [](SM2_CIPHER& c) { SetContents(c.hash, Bytes(kC3).first(31)); }},
      {"C3 long", [](SM2_CIPHER& c) { SetContents(c.hash, Join(kC3, Hex("00"))); }},
  };
  for (const auto& [name, damage] : damages) {
    // Parsed again for each case, as the damage changes it in place.
    const auto cipher = FromDer<Sm2Cipher>(d2i_SM2_CIPHER, kCipherDer);
    damage(*cipher);
    Buffer plain(kC2.size());
    EXPECT_EQ(sm2alg_do_decrypt(cipher.get(), plain, PrivateKey().get()), 0) << name;
    // The buffer started as zeros, so plaintext written before the refusal would show.
    EXPECT_EQ(plain, Buffer(kC2.size())) << name;
  }
}

TEST(Sm2Cipher, EncryptsToDerButNeedsAMessageAndAPublicPoint) {
  Buffer der(1 + kSm2DerCipherOverhead), plain(1);
  EXPECT_EQ(sm2alg_encrypt(Bytes(plain).first(0), der, PublicKey().get()), 0);
  EXPECT_EQ(sm2alg_encrypt(Text("!"), der, PrivateKey().get()), 0);
  // The DER length varies with the leading bits of the random point, so the buffer is cut to what
  // was written.
  der.resize(sm2alg_encrypt(Text("!"), der, PublicKey().get()));
  EXPECT_EQ(sm2alg_decrypt(der, plain, PrivateKey().get()), 1);
  EXPECT_EQ(plain, Text("!"));
}

TEST(Sm2Signature, TellsValidFromInvalidFromError) {
  // With this s, r + s is n and so zero modulo n, which verification must refuse.
  const Buffer n_minus_r =
      Hex("0A5FC4F8 B72D3B9C F1153AEC 1E447E5E 18BF0532 F9F04DEA 100F755C 4AEE2070");
  // The same s modulo n, but out of range; it takes 33 bytes.
  const Buffer s_plus_n =
      Hex("01 B1B6AA28 DF212FD8 763182BC 0D421CA1 2D941868 414547FF D7C75DCD BF9102CD");
  const struct {
    const char* name;
    Buffer digest, r, s;
    int result;
  } cases[] = {
      {"the published example", kE, kR, kS, 1},
      {"another digest", kZ, kR, kS, 0},
      {"the same number in 33 bytes", Join(Hex("00"), kE), kR, kS, 0},
      {"r = 0", kE, {}, kS, 0},
      {"r = n", kE, kOrder, kS, 0},
      {"s = 0", kE, kR, {}, 0},
      {"s + n", kE, kR, s_plus_n, 0},
      {"r + s = n", kE, kR, n_minus_r, 0},
  };
  for (const auto& c : cases) {
    const Sm2Signature signature = sm2alg_new_signature(ToBignum(c.r), ToBignum(c.s));
    EXPECT_EQ(sm2alg_do_verify(c.digest, signature.get(), PublicKey().get()), c.result) << c.name;
    // Without a public point the answer is -1, even where the signature itself is bad.
    EXPECT_EQ(sm2alg_do_verify(c.digest, signature.get(), PrivateKey().get()), -1) << c.name;
  }
}

TEST(Sm2Signature, TravelsAsDer) {
  // Both numbers have their top bit set, so each takes 33 bytes with its zero: 2 * (2 + 33) = 70,
  // or 46 in hex.
  const Buffer published = Join(Hex("3046 0221 00"), kR, Hex("0221 00"), kS);
  EXPECT_EQ(sm2alg_verify(kE, published, PublicKey().get()), 1);
  EXPECT_EQ(sm2alg_verify(kE, Join(kR, kS), PublicKey().get()), 0);

  Buffer der(kSm2MaxDerSignatureSize);
  uint32_t length = 0;
  EXPECT_EQ(sm2alg_evp_sign(NID_sm3, kE, der, &length, PublicKey().get()), 0);
  ASSERT_EQ(sm2alg_evp_sign(NID_sm3, kE, der, &length, PrivateKey().get()), 1);
  // Only the first `length` bytes are the signature; the buffer has room for the longest one.
  EXPECT_EQ(sm2alg_evp_verify(NID_sm3, kE, Bytes(der).first(length), PublicKey().get()), 1);
}

}  // namespace
}  // namespace Zemba
