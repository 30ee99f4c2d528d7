#include <gtest/gtest.h>
#include <openssl/objects.h>

#include "sm2_alg/evp_methods.h"
#include "sm2_alg/libcrypto.h"
#include "sm2_alg/sm3.h"
#include "sm2_alg/sm4.h"
#include "tests/support/judge.h"

namespace Zemba {
namespace {

using namespace test;

Buffer Sm3(Bytes data) {
  Buffer digest(kSm3DigestSize);
  sm3alg_hash(data, Sm3Output(digest));
  return digest;
}

sm4alg_key Sm4Key(const Buffer& bytes) {
  sm4alg_key key{};
  EXPECT_EQ(sm4alg_set_key(bytes, &key), 0);
  return key;
}

TEST(Sm3, GivesThePublishedExamples) {
  EXPECT_EQ(Sm3(Text("abc")),
            Hex("66c7f0f4 62eeedd9 d1f2d46b dc10e4e2 4167c487 5cf2f7a2 297da02b 8f4ba8e0"));
  EXPECT_EQ(Sm3(Text("abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcd")),
            Hex("debe9ff9 2275b8a1 38604889 c18e5a4d 6fdb70e5 387e5765 293dcba3 9c0c5732"));
}

TEST(Sm3, AgreesWithLibcryptoAtEveryLengthHoweverItIsFed) {
  for (size_t size = 0; size <= 200; ++size) {
    const Buffer message = Pattern(size, size);
    const Buffer expected = Digest("SM3", message);
    for (const size_t piece : {1, 63, 64, 130, 200}) {
      sm3alg_ctx ctx;
      sm3alg_init(&ctx);
      for (size_t at = 0; at < size; at += piece) {
        sm3alg_update(&ctx, AtMost(Bytes(message).subspan(at), piece));
        sm3alg_update(&ctx, {});
      }
      Buffer digest(kSm3DigestSize);
      sm3alg_final(&ctx, Sm3Output(digest));
      ASSERT_EQ(digest, expected) << size << " bytes in pieces of " << piece;
    }
  }
}

TEST(Sm3, PadsWithAllSixtyFourBitsOfTheLength) {
  sm3alg_ctx ctx;
  sm3alg_init(&ctx);
  ctx.count = 0x01'2345'6740;
  sm3alg_ctx by_hand = ctx;
  const Buffer padding = Join(Hex("80"), Buffer(55), Hex("00000009 1A2B3A00"));
  sm3alg_compress(Bytes(padding).first<kSm3BlockSize>(), &by_hand);

  Buffer digest(kSm3DigestSize);
  sm3alg_final(&ctx, Sm3Output(digest));
  EXPECT_EQ(LoadBe32(digest.data()), by_hand.state[0]);
}

TEST(Sm4, GivesThePublishedExamples) {
  const Buffer plain = Hex("01234567 89abcdef fedcba98 76543210");
  const sm4alg_key key = Sm4Key(plain);
  Buffer block = plain;
  sm4alg_ecb_block(Sm4Input(block), Sm4Output(block), key, true);
  EXPECT_EQ(block, Hex("681edf34 d206965e 86b3e94f 536e4246"));
  sm4alg_ecb_block(Sm4Input(block), Sm4Output(block), key, false);
  EXPECT_EQ(block, plain);

  for (int i = 0; i < 1'000'000; ++i) sm4alg_encrypt_block(Sm4Input(block), Sm4Output(block), key);
  EXPECT_EQ(block, Hex("595298c7 c6fd271f 0402f804 c33d3f66"));
}

TEST(Sm4, RefusesAKeyThatIsMissingOrOfAnotherLength) {
  sm4alg_key key;
  EXPECT_EQ(sm4alg_set_key({}, &key), -1);
  EXPECT_EQ(sm4alg_set_key(Pattern(16), nullptr), -1);
  EXPECT_EQ(sm4alg_set_key(Pattern(24), &key), -2);
}

// The counts pass through every split into blocks that run side by side and blocks that do not.
TEST(Sm4, ModesAgreeWithLibcryptoInPlaceAtEveryBlockCount) {
  for (uint32_t blocks = 1; blocks <= 13; ++blocks) {
    SCOPED_TRACE(blocks);
    const Buffer key_bytes = Pattern(16, blocks), first_iv = Pattern(16, 100 + blocks);
    const Buffer plain = Pattern(blocks * kSm4BlockSize, 200 + blocks);
    const sm4alg_key key = Sm4Key(key_bytes);

    const Buffer trailing = Pattern(15);
    Buffer data = Join(plain, trailing);
    sm4alg_ecb_encrypt(data, data, key, true);
    EXPECT_EQ(data, Join(Encrypt("SM4-ECB", key_bytes, {}, plain), trailing));
    sm4alg_ecb_encrypt(data, data, key, false);
    EXPECT_EQ(data, Join(plain, trailing));

    const Buffer cipher = Encrypt("SM4-CBC", key_bytes, first_iv, plain);
    data = plain;
    for (const bool encrypt : {true, false}) {
      Buffer iv = first_iv;
      ASSERT_TRUE(sm4alg_cbc_encrypt(data, data, key, Sm4Output(iv), encrypt));
      EXPECT_EQ(data, encrypt ? cipher : plain);
      EXPECT_EQ(iv, ToBuffer(Bytes(cipher).last(kSm4BlockSize)));
    }
  }
}

TEST(Sm4, CbcTakesPartOfABlockAsFilledWithZeros) {
  const Buffer key_bytes = Pattern(16), plain = Pattern(21, 1);
  const sm4alg_key key = Sm4Key(key_bytes);
  const auto run = [&key](Bytes in, size_t size, bool encrypt) -> std::optional<Buffer> {
    Buffer iv = Pattern(16, 2), out(size);
    if (!sm4alg_cbc_encrypt(in, out, key, Sm4Output(iv), encrypt)) return std::nullopt;
    return out;
  };
  const Buffer cipher = Encrypt("SM4-CBC", key_bytes, Pattern(16, 2), Join(plain, Buffer(11)));
  EXPECT_EQ(run(plain, 32, true), cipher);
  EXPECT_EQ(run(cipher, 21, false), plain);
  EXPECT_EQ(run(plain, 21, true), std::nullopt);
  EXPECT_EQ(run(plain, 21, false), std::nullopt);
}

TEST(EvpMethods, BearTheirObjectIdentifiers) {
  const EVP_MD* sm3 = sm3alg_get_md();
  EXPECT_EQ(EVP_MD_get_type(sm3), OBJ_txt2nid("1.2.156.10197.1.401"));
  EXPECT_EQ(EVP_MD_get_pkey_type(sm3), OBJ_txt2nid("1.2.156.10197.1.501"));
  for (const auto& [cipher, oid] : {std::pair(sm4alg_get_ecb(), "1.2.156.3901872.1"),
                                    std::pair(sm4alg_get_cbc(), "1.2.156.3901872.2")}) {
    EXPECT_NE(EVP_CIPHER_get_nid(cipher), NID_undef);
    EXPECT_EQ(EVP_CIPHER_get_nid(cipher), OBJ_txt2nid(oid));
  }
}

// The results would be the same if libcrypto put its own SM3 in the place of ours.
TEST(EvpMethods, Sm3RunsOnOurState) {
  const Owned<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
  ASSERT_EQ(EVP_DigestInit(ctx.get(), sm3alg_get_md()), 1);
  ASSERT_EQ(EVP_DigestUpdate(ctx.get(), "abc", 3), 1);
  const auto* state = static_cast<const sm3alg_ctx*>(EVP_MD_CTX_get0_md_data(ctx.get()));
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->count, 3u);
}

}  // namespace
}  // namespace Zemba
