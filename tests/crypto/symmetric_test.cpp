/*
 * Compares the soft digests and ciphers, and the device table's functions, with the results of the
 * fixture's Digest and Encrypt. Cipher tests go through a Way, which holds the three functions of
 * one direction: Start makes a context, Feed passes input through it and Run takes it to its end
 * and consumes it. The constants kKey and kIv serve both sides of a comparison. The Host tests
 * cover what the code shares with the process around it: the error queue, providers, threads and
 * the order of destruction at exit.
 */
#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <thread>

#include "crypto/dev_crypto.h"
#include "crypto/random.h"
#include "crypto/sm2.h"
#include "crypto/soft_cipher.h"
#include "crypto/soft_digest.h"
#include "tests/crypto/crypto_test.h"

namespace Zemba {
namespace {

using namespace test;

using Digests = CryptoTest;
using Ciphers = CryptoTest;
using DeviceTable = CryptoTest;
using Host = CryptoTest;

// This is as long as the longest key in kCiphers. Start passes it whole for each cipher while the
// reference gets KeyOf(key_size), so the two agree only if a cipher takes the leading bytes and
// ignores the rest.
const Buffer kKey = Pattern(24, 1);
const Buffer kIv = Pattern(16, 2);

Buffer KeyOf(size_t size) { return ToBuffer(Bytes(kKey).first(size)); }

// Comparing the int with a bool demands exactly 1 with a context and exactly 0 without one. A
// refused number gives null, which callers must check before they use it.
UniqueDigest StartDigest(SoftDigestId id) {
  UniqueDigest digest;
  const int result = Crypto_DigestInit(&digest, id);
  EXPECT_EQ(result, digest != nullptr);
  return digest;
}

// The room is the size of the output buffer offered, and nullopt means that the call refused. The
// context is gone afterwards in either case.
std::optional<Buffer> Finish(UniqueDigest digest, size_t room = kMaxDigestSize) {
  return Written(room, [&](auto... out) { return Crypto_DigestFinal(std::move(digest), out...); });
}

// One direction of a cipher. Each step gets exactly the room that it asks for, so that the
// sanitizer sees any byte beyond it.
struct Way {
  UniqueCipher Start(SoftCipherId id, bool padding) const {
    UniqueCipher cipher;
    const int result = init(&cipher, id, kKey, kIv, padding);
    EXPECT_EQ(result, cipher != nullptr);
    return cipher;
  }

  // The cipher must not be null, since the room is asked of the object itself. A refused update
  // makes value() throw instead of passing for empty output.
  Buffer Feed(SoftCipher* cipher, Bytes in) const {
    const size_t room = Crypto_CipherUpdateRoom(*cipher, in.size());
    return Written(room, [&](auto... out) { return update(cipher, out..., in); }).value();
  }

  // Feeds the input in pieces, so 96 bytes with a piece of 41 go in as 41, 41 and 14. Empty input
  // goes straight to the final step. Only a refusal by that step gives nullopt.
  std::optional<Buffer> Run(UniqueCipher cipher, Bytes in, size_t piece = 1000) const {
    Buffer all;
    for (size_t at = 0; at < in.size(); at += piece) {
      Append(all, Feed(cipher.get(), AtMost(in.subspan(at), piece)));
    }
    // The length holds the room on entry and the bytes written on return. A final step entered
    // with length 0 skips the check of the last block, so at least one byte is offered even where
    // no output is due.
    Buffer last(std::max<size_t>(Crypto_CipherFinalRoom(*cipher), 1));
    uint32_t length = Size32(last);
    if (final(std::move(cipher), last, &length) != 1) return std::nullopt;
    return Join(all, Bytes(last).first(length));
  }

  decltype(&Crypto_EncryptInit) init;
  decltype(&Crypto_EncryptUpdate) update;
  decltype(&Crypto_EncryptFinal) final;
};

const Way kEncrypt = {Crypto_EncryptCreate, Crypto_EncryptUpdate, Crypto_EncryptFinal};
const Way kDecrypt = {Crypto_DecryptCreate, Crypto_DecryptUpdate, Crypto_DecryptFinal};

// The number is cast to SoftCipherId and the name selects the reference cipher, so a row ties the
// two together. The key size is what the reference needs.
const struct {
  uint32_t number;
  const char* name;
  size_t key_size;
} kCiphers[] = {
    {1, "DES-CBC", 8},        {2, "DES-ECB", 8},        {3, "DES-OFB", 8},
    {4, "DES-CFB", 8},        {5, "DES-EDE-CBC", 16},   {6, "DES-EDE-ECB", 16},
    {7, "DES-EDE-OFB", 16},   {8, "DES-EDE-CFB", 16},   {9, "DES-EDE3-CBC", 24},
    {10, "DES-EDE3-ECB", 24}, {11, "DES-EDE3-OFB", 24}, {12, "DES-EDE3-CFB", 24},
    {13, "RC2-CBC", 16},      {14, "RC2-ECB", 16},      {15, "RC2-OFB", 16},
    {16, "RC2-CFB", 16},      {17, "RC4", 16},          {23, "SM4-CBC", 16},
    {24, "SM4-ECB", 16},
};

TEST_F(Digests, EachNumberSelectsItsAlgorithm) {
#ifdef _WIN32
  // The loop only asks that both sides agree on which digests exist, so it would also pass with
  // MD2 absent from both. Here its presence is demanded.
  ASSERT_TRUE(HasDigest("MD2"));
#endif
  const char* const names[] = {"",       "MD2",    "MD5", "SHA1", "SHA256",
                               "SHA384", "SHA512", "",    "SM3",  ""};
  const Buffer data = Pattern(300);
  for (uint32_t number = 0; number < std::size(names); ++number) {
    SCOPED_TRACE(number);
    UniqueDigest digest = StartDigest(SoftDigestId{number});
    ASSERT_EQ(digest != nullptr, HasDigest(names[number]));
    if (!digest) continue;
    // Splitting at 7 makes the second update start with a partly filled block.
    EXPECT_EQ(Crypto_DigestUpdate(digest.get(), Bytes(data).first(7)), 1);
    EXPECT_EQ(Crypto_DigestUpdate(digest.get(), Bytes(data).subspan(7)), 1);
    EXPECT_EQ(Finish(std::move(digest)), Digest(names[number], data));
  }
}

TEST_F(Digests, FinalNeedsRoomUnlessNothingIsAskedFor) {
  // The value 77 is a marker: with an empty output the call succeeds and must not write the
  // length.
  uint32_t length = 77;
  EXPECT_EQ(Crypto_DigestFinal(StartDigest(kDigestSm3), {}, &length), 1);
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(Finish(StartDigest(kDigestSm3), 31), std::nullopt);
  EXPECT_EQ(Finish(nullptr), std::nullopt);
  EXPECT_EQ(Crypto_DigestUpdate(nullptr, kKey), 0);
}

// After a message and its padding, the chaining value is the digest.
TEST_F(Digests, ExportedStateIsTheChainingValue) {
  const struct {
    SoftDigestId id;
    const char* name;
    size_t block_size, state_size;
  } cases[] = {{kDigestSha1, "SHA1", 64, 20},
               {kDigestSha256, "SHA256", 64, 32},
               {kDigestSha384, "SHA384", 128, 64},
               {kDigestSha512, "SHA512", 128, 64},
               {kDigestSm3, "SM3", 64, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This is the single block that hashing "abc" processes: 3 bytes of text, 0x80, zeros and the
    // bit length 24, which is 0x18. For a 64-byte block that is 3 + 1 + 59 + 1.
    const Buffer block = Join(Text("abc"), Hex("80"), Buffer(c.block_size - 5), Hex("18"));
    UniqueDigest digest = StartDigest(c.id);
    const auto feed = [&](auto... out) {
      return Crypto_DigestUpdateExportState(digest.get(), block, out...);
    };
    // The refusal must come before the block is absorbed, because the same block is fed again
    // below and the final digest has to count it once.
    EXPECT_EQ(Written(c.state_size - 1, feed), std::nullopt);
    const Buffer state = Written(kMaxDigestSize, feed).value();
    const Buffer expected = Digest(c.name, Text("abc"));
    ASSERT_EQ(state.size(), c.state_size);
    // The SHA-384 state has 64 bytes and its digest 48, so only the leading part can be compared.
    EXPECT_EQ(ToBuffer(Bytes(state).first(expected.size())), expected);
    EXPECT_EQ(Finish(std::move(digest)), Digest(c.name, block));
  }
}

TEST_F(Digests, DigestInfoIsThatOfPkcs1) {
  const Buffer digest = Pattern(32);
  const auto encode = [&digest](SoftDigestId id) {
    return Written(99, [&](auto... out) { return Crypto_EncodeDigestInfo(id, out..., digest); });
  };
  const auto decode = [](Bytes der, size_t room) {
    return Written(room,
                   [&](auto... out) { return Crypto_DecodeDigestInfo(kDigestNone, out..., der); });
  };
  // The outer length 0x31 is 49: 15 bytes of algorithm identifier, 2 of octet string header and 32
  // of digest. The SM3 identifier is one byte shorter, which lowers both sequence lengths by one.
  const Buffer der = Join(Hex("3031 300D 0609 608648016503040201 0500 0420"), digest);
  EXPECT_EQ(encode(kDigestSha256), der);
  EXPECT_EQ(encode(kDigestSm3), Join(Hex("3030 300C 0608 2A811CCF55018311 0500 0420"), digest));
  EXPECT_EQ(encode(SoftDigestId{7}), std::nullopt);
  EXPECT_EQ(decode(der, 32), digest);
  EXPECT_EQ(decode(der, 31), std::nullopt);
  EXPECT_EQ(decode(Bytes(der).first(der.size() - 1), 32), std::nullopt);
}

TEST_F(Ciphers, EachNumberAgreesWithLibcryptoHoweverItIsFed) {
  // 96 is a multiple of both 8 and 16, so the block modes also accept it without padding.
  const Buffer plain = Pattern(96);
  for (const auto& c : kCiphers) {
    const SoftCipherId id{c.number};
    for (const bool padding : {false, true}) {
      const Buffer cipher = Encrypt(c.name, KeyOf(c.key_size), kIv, plain, padding);
      for (const size_t piece : {1, 7, 16, 41, 1000}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << padding << ", pieces of " << piece);
        EXPECT_EQ(kEncrypt.Run(kEncrypt.Start(id, padding), plain, piece), cipher);
        EXPECT_EQ(kDecrypt.Run(kDecrypt.Start(id, padding), cipher, piece), plain);
      }
    }
  }
}

TEST_F(Ciphers, CloneAndOriginalGoOnIndependently) {
  const Buffer plain = Pattern(70);
  for (const auto& c : kCiphers) {
    SCOPED_TRACE(c.name);
    const Buffer cipher = Encrypt(c.name, KeyOf(c.key_size), kIv, plain, true);
    UniqueCipher original = kDecrypt.Start(SoftCipherId{c.number}, true);
    const Buffer head = kDecrypt.Feed(original.get(), Bytes(cipher).first(32));
    // The copy is taken in mid-stream and has to carry the chaining value and whatever input is
    // held back. The original is finished and destroyed first, so a clone that leaned on its state
    // would fail.
    UniqueCipher clone = Crypto_CloneCipher(*original);
    ASSERT_NE(clone, nullptr);
    const Bytes rest = Bytes(cipher).subspan(32);
    EXPECT_EQ(Join(head, kDecrypt.Run(std::move(original), rest).value()), plain);
    EXPECT_EQ(Join(head, kDecrypt.Run(std::move(clone), rest).value()), plain);
  }
}

TEST_F(Ciphers, StepWithTooLittleRoomChangesNothing) {
  const Buffer plain = Pattern(40);
  const Buffer cipher = Encrypt("SM4-CBC", KeyOf(16), kIv, plain, true);
  UniqueCipher running = kDecrypt.Start(kCipherSm4Cbc, true);
  // The 40 bytes are padded to 48, so this buffer is one byte short. The refused update must
  // consume no input either, since the same context decrypts the whole text at the end.
  Buffer out(cipher.size() - 1);
  uint32_t length = 0;
  EXPECT_EQ(Crypto_DecryptUpdate(running.get(), out, &length, cipher), 0);
  EXPECT_EQ(Crypto_EncryptFinal(kEncrypt.Start(kCipherSm4Cbc, true), MutableBytes(out).first(15),
                                &length),
            0);
  EXPECT_EQ(out, Buffer(out.size()));
  EXPECT_EQ(kDecrypt.Run(std::move(running), cipher), plain);
}

TEST_F(Ciphers, WorkInPlaceWhileBytesAreHeldBack) {
  const Buffer plain = Pattern(48);
  for (const SoftCipherId id : {kCipherDesCbc, kCipherSm4Cbc}) {
    const UniqueCipher running = kEncrypt.Start(id, false);
    kEncrypt.Feed(running.get(), Bytes(plain).first(3));
    Buffer data = Join(Bytes(plain).subspan(3), Buffer(3));
    uint32_t length = 0;
    // Three bytes are already held, so output runs ahead of input in the shared buffer. With
    // 16-byte blocks the first one needs input bytes 0 to 12 but is written over 0 to 15, so bytes
    // 13 to 15 must be saved before that.
    EXPECT_EQ(Crypto_EncryptUpdate(running.get(), data, &length, Bytes(data).first(45)), 1);
    EXPECT_EQ(data, kEncrypt.Run(kEncrypt.Start(id, false), plain));
  }
}

TEST_F(Ciphers, InitRefusesUnknownNumbersAndShortKeys) {
  // These lie just outside the two runs of valid numbers, 1 to 17 and 23 to 24.
  for (const uint32_t number : {0, 18, 22, 25}) {
    EXPECT_EQ(kEncrypt.Start(SoftCipherId{number}, false), nullptr) << number;
  }
  UniqueCipher cipher;
  EXPECT_EQ(Crypto_EncryptInit(&cipher, kCipherDesEde3Ecb, KeyOf(16), {}, false), 0);
  EXPECT_EQ(Crypto_EncryptInit(&cipher, kCipherSm4Cbc, kKey, Bytes(kIv).first(8), false), 0);
  // Unlike a short IV given to Crypto_EncryptInit, an empty one is accepted by
  // Crypto_EncryptCreate and works as 16 zero bytes.
  ASSERT_EQ(Crypto_EncryptCreate(&cipher, kCipherSm4Cbc, kKey, {}), 1);
  EXPECT_EQ(kEncrypt.Run(std::move(cipher), kIv), Encrypt("SM4-CBC", KeyOf(16), Buffer(16), kIv));
}

TEST_F(Ciphers, FinalChecksTheLastBlockUnlessNothingIsAskedFor) {
  const Buffer unpadded = Encrypt("SM4-ECB", KeyOf(16), {}, Buffer(16));
  // The block decrypts to zeros, and a last byte of 0 is no valid padding. In the next line, 17
  // bytes leave one over that cannot form a block.
  EXPECT_EQ(kDecrypt.Run(kDecrypt.Start(kCipherSm4Ecb, true), unpadded), std::nullopt);
  EXPECT_EQ(kEncrypt.Run(kEncrypt.Start(kCipherSm4Ecb, false), Pattern(17)), std::nullopt);

  UniqueCipher running = kDecrypt.Start(kCipherSm4Ecb, true);
  kDecrypt.Feed(running.get(), unpadded);
  Buffer out(16);
  uint32_t length = 0;
  // The length is 0 on entry, so nothing is asked for and the bad padding goes unreported. A null
  // length has the same effect for encryption.
  EXPECT_EQ(Crypto_DecryptFinal(std::move(running), out, &length), 1);
  EXPECT_EQ(Crypto_EncryptFinal(kEncrypt.Start(kCipherSm4Ecb, true), out, nullptr), 1);
  EXPECT_EQ(out, Buffer(16));
}

TEST_F(Ciphers, PasswordGivesKeyAndIvByChainedMd5) {
  const Buffer password = Text("secret");
  const Buffer first = Digest("MD5", password);
  Buffer key(24), iv(8);
  EXPECT_EQ(Crypto_DeriveKeyFromPassword(kCipherDesEde3Cbc, password, key, iv), 24);
  // Two MD5 results give 32 bytes: the key takes the first 16 and 8 of the second, the IV the last
  // 8.
  EXPECT_EQ(Join(key, iv), Join(first, Digest("MD5", Join(first, password))));
  EXPECT_EQ(Crypto_DeriveKeyFromPassword(kCipherSm4Cbc, password, key, iv), 0);
}

TEST_F(DeviceTable, LowestFlagChoosesTheDigestAndItWorksInPlace) {
  // The flags that count run from 0x02 to 0x20, and the lowest one set wins: 0x0C holds 0x04 and
  // 0x08 and gives SHA256. Bits 0x01 and 0x40 choose nothing, so 0x41 falls back to MD5 and 0x21
  // gives SM3.
  const std::pair<uint32_t, const char*> cases[] = {
      {0x00, "MD5"},    {0x41, "MD5"},    {0x06, "SHA1"}, {0x0C, "SHA256"},
      {0x18, "SHA384"}, {0x30, "SHA512"}, {0x21, "SM3"}};
  for (const auto& [flags, name] : cases) {
    Buffer data = Pattern(64);
    data.resize(kDevCryptoFunctions.Digest(data.data(), 16, data.data(), flags));
    EXPECT_EQ(data, Digest(name, Pattern(16))) << flags;
  }
}

TEST_F(DeviceTable, EcbIsDesForEightKeyBytesElseTwoKeyTripleDes) {
  const Buffer plain = Pattern(16);
  for (const uint32_t key_size : {8, 16, 24}) {
    for (const uint32_t padding : {0, 1}) {
      SCOPED_TRACE(testing::Message() << key_size << ", " << padding);
      const Buffer cipher = key_size == 8 ? Encrypt("DES-ECB", KeyOf(8), {}, plain, padding)
                                          : Encrypt("DES-EDE-ECB", KeyOf(16), {}, plain, padding);
      // Sixteen bytes are whole DES blocks, so padding adds a full block of 8, and the buffer
      // needs that room to be encrypted in place.
      Buffer data = Join(plain, Buffer(8 * padding));
      data.resize(kDevCryptoFunctions.EcbEncrypt(data.data(), 16, kKey.data(), key_size, padding));
      EXPECT_EQ(data, cipher);
      data.resize(kDevCryptoFunctions.EcbDecrypt(data.data(), Size32(data), kKey.data(), key_size,
                                                 padding));
      EXPECT_EQ(data, plain);
    }
  }
}

TEST_F(DeviceTable, FailedEcbLeavesTheDataAlone) {
  const Buffer unpadded = Encrypt("DES-ECB", KeyOf(8), {}, Buffer(16));
  Buffer data = unpadded;
  // The three calls fail for different reasons: bad padding, a length of 10 that is no multiple of
  // 8, and a key size of 12.
  EXPECT_EQ(DevCrypto_EcbDecrypt(data.data(), 16, kKey.data(), 8, 1), 0);
  EXPECT_EQ(DevCrypto_EcbEncrypt(data.data(), 10, kKey.data(), 8, 0), 0);
  EXPECT_EQ(DevCrypto_EcbEncrypt(data.data(), 16, kKey.data(), 12, 0), 0);
  EXPECT_EQ(data, unpadded);
}

TEST_F(Host, SameSeedGivesOtherRandomBytes) {
  Buffer first(32), second(32);
  EXPECT_EQ(Crypto_SeedAndRandom(kKey, first), 1);
  EXPECT_EQ(Crypto_SeedAndRandom(kKey, second), 1);
  EXPECT_NE(first, second);
}

TEST_F(Host, KeepsItsOwnErrorsAndGetsNoLegacyAlgorithms) {
  ERR_raise(ERR_LIB_USER, 42);
  EXPECT_EQ(kDecrypt.Run(kDecrypt.Start(kCipherDesEcb, true), Pattern(7)), std::nullopt);
  // ERR_get_error takes the oldest entry, so 42 comes back only if the failed decryption did not
  // clear the host's queue.
  EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), 42);
  EXPECT_FALSE(OSSL_PROVIDER_available(nullptr, "legacy"));
}

// Wine on qemu crashes with threads that run at once, and in the DLL libcrypto is ours alone.
#ifndef _WIN32
TEST_F(Host, MayMakeTheFirstCallsFromManyThreads) {
  const Buffer plain = Pattern(64), digest = Digest("SM3", plain);
  const Buffer des = Encrypt("DES-CBC", KeyOf(8), kIv, plain);
  const Buffer sm4 = Encrypt("SM4-CBC", KeyOf(16), kIv, plain);
  const Sm2Key key = Sm2Key::Generate();
  const Buffer d = key.D(), x = key.X(), y = key.Y();
  // The threads are declared after the buffers they refer to, and a jthread joins when destroyed,
  // so the buffers outlive them.
  std::vector<std::jthread> threads(8);
  for (std::jthread& thread : threads) {
    thread = std::jthread([&] {
      EXPECT_EQ(kEncrypt.Run(kEncrypt.Start(kCipherSm4Cbc, false), plain), sm4);
      EXPECT_EQ(kEncrypt.Run(kEncrypt.Start(kCipherDesCbc, false), plain), des);
      Buffer out(kSm2SignatureSize);
      uint32_t length = 0;
      // Signing reports success as 0, verifying as 1.
      EXPECT_EQ(Crypto_Sm2SignWithKey(d, digest, out, &length, kSm2NoIdentity), 0);
      EXPECT_EQ(Crypto_Sm2VerifyWithKey(x, y, digest, out, {}, kSm2NoIdentity), 1);
      out.resize(Crypto_Digest(kDigestSm3, plain, out));
      EXPECT_EQ(out, digest);
    });
  }
}

TEST(HostDeathTest, MayExitWithContextsOpenWhetherOrNotLibcryptoHasCleanedUp) {
  // This style runs the binary anew for each child, so the static contexts and libcrypto start
  // fresh and OPENSSL_cleanup does not touch the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [](bool clean_up) {
    // These are made before the static objects of the adapters, and so destroyed after them.
    static UniqueDigest digest;
    static UniqueCipher des, sm4;
    digest = StartDigest(kDigestSm3);
    des = kEncrypt.Start(kCipherDesCbc, true);
    sm4 = kEncrypt.Start(kCipherSm4Cbc, true);
    Buffer z(kSm3DigestSize);
    const bool started = digest && des && sm4 && Crypto_Sm2ComputeZ(z, z, {}, z);
    if (clean_up) OPENSSL_cleanup();
    // std::exit runs the static destructors, which is the part under test. Code 2 tells a failed
    // start from a crash on the way out.
    std::exit(started ? 0 : 2);
  };
  EXPECT_EXIT(run(false), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(run(true), testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace Zemba
