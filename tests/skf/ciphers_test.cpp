// Ciphers, digests and the operations with the caller's keys.

#include <functional>

#include "tests/skf/host.h"

namespace test {
namespace {

// One row gives both sides of a comparison: `algorithm` goes to the SKF call, `name` to libcrypto.
// The IV is as long as a block. `on_token` marks the ciphers that pad every update by itself and
// have their own code for bad padding.
struct Cipher {
  ULONG algorithm;
  const char* name;  // for the token's ciphers, of what stands in for them
  size_t key_size, block_size;
  bool on_token;
};

constexpr Cipher kSm4Ecb = {SGD_SM4_ECB, "SM4-ECB", 16, 16, false};
constexpr Cipher kSm4Cbc = {SGD_SM4_CBC, "SM4-CBC", 16, 16, false};
constexpr Cipher kSm1Cbc = {SGD_SM1_CBC, "AES-128-CBC", 16, 16, true};
constexpr Cipher kCiphers[] = {
    kSm4Ecb,
    kSm4Cbc,
    {SGD_DES_CBC, "DES-CBC", 8, 8, false},
    {SGD_3DES_CBC, "DES-EDE3-CBC", 24, 8, false},
    {SGD_SM1_ECB, "AES-128-ECB", 16, 16, true},
    kSm1Cbc,
    {SGD_SSF33_ECB, "CAMELLIA-128-ECB", 16, 16, true},
    {SGD_SSF33_CBC, "CAMELLIA-128-CBC", 16, 16, true},
};

// The types are taken from the encrypting calls, so the decrypting ones must have the same
// signatures to fit.
struct Direction {
  decltype(&SKF_EncryptInit) init;
  decltype(&SKF_Encrypt) whole;
  decltype(&SKF_EncryptUpdate) update;
  decltype(&SKF_EncryptFinal) finish;
};

const Direction kEncrypt = {SKF_EncryptInit, SKF_Encrypt, SKF_EncryptUpdate, SKF_EncryptFinal};
const Direction kDecrypt = {SKF_DecryptInit, SKF_Decrypt, SKF_DecryptUpdate, SKF_DecryptFinal};

class Ciphers : public SkfTest {
 protected:
  // Must run before the other helpers, which read the three fields it sets. Key and IV come from
  // different patterns, so mixing them up would change the result. Expected builds the same two
  // again; change them in both places.
  void Use(const Cipher& chosen, bool padding) {
    cipher = chosen;
    parameters = {.IVLen = static_cast<ULONG>(cipher.block_size), .PaddingType = padding};
    // Has to follow the assignment above, which clears the IV.
    std::ranges::copy(Pattern(cipher.block_size, 2), parameters.IV);
    ASSERT_OK(
        SKF_SetSymmKey(host->device, Pattern(cipher.key_size, 1).data(), cipher.algorithm, &key));
  }

  // What libcrypto makes of `plain` under the key, IV and padding that Use chose. It starts from
  // that IV each time, so it does not follow a chain carried over from an earlier call.
  Buffer Expected(const Buffer& plain) const {
    // ECB has no use for an IV, so libcrypto gets none, although `parameters` carries one for
    // these ciphers too.
    const bool ecb = std::string_view(cipher.name).ends_with("ECB");
    return Encrypt(cipher.name, Pattern(cipher.key_size, 1),
                   ecb ? Buffer() : Pattern(cipher.block_size, 2), plain,
                   parameters.PaddingType != 0);
  }

  // As a careful host does it: asks for the size, and then works in one buffer of just that size.
  template <typename Call>
  static Buffer InPlace(Buffer data, Call call) {
    const ULONG size = SizeOf(data);
    ULONG length = 0;
    EXPECT_OK(call(data.data(), size, nullptr, &length));
    // The buffer has to hold the input as well as the output, and either may be the longer one:
    // decryption can shrink the data, padding makes it grow. The least size of 1 keeps data() from
    // being null, which would turn the call into another size query.
    data.resize(std::max<size_t>({length, size, 1}));
    // `length` goes in as the size that the query told and comes back as the bytes written, which
    // may be fewer; hence the cut that follows.
    EXPECT_OK(call(data.data(), size, data.data(), &length));
    data.resize(length);
    return data;
  }

  // The init starts the cipher afresh, so runs with one key do not depend on each other unless
  // IVLen is 0.
  Buffer InOneStep(const Direction& direction, const Buffer& data) const {
    EXPECT_OK(direction.init(key, parameters));
    return InPlace(data, [&](auto... arguments) { return direction.whole(key, arguments...); });
  }

  // The pieces take turns until the data runs out.
  Buffer InPieces(const Direction& direction, const Buffer& data,
                  const std::vector<size_t>& pieces) const {
    // `pieces` must not be empty, and its sizes must not all be zero, or the loop would not end.
    // Empty data skips the loop and goes straight to the final call.
    EXPECT_OK(direction.init(key, parameters));
    Buffer result;
    for (size_t at = 0, turn = 0, piece = 0; at < data.size(); at += piece, ++turn) {
      // The last piece is cut to what is left: 80 bytes in turns of 5 and 27 go as 5, 27, 5, 27, 5
      // and 11.
      piece = std::min(pieces[turn % pieces.size()], data.size() - at);
      result = Join(result, InPlace(Slice(data, at, piece), [&](auto... arguments) {
                      return direction.update(key, arguments...);
                    }));
    }
    // The final call takes no input, so the wrapper drops the first two arguments that InPlace
    // passes.
    return Join(result, InPlace({}, [&](BYTE*, ULONG, BYTE* out, ULONG* n) {
                  return direction.finish(key, out, n);
                }));
  }

  Cipher cipher{};
  BLOCKCIPHERPARAM parameters{};
  HANDLE key = nullptr;
};

TEST_F(Ciphers, AgreeWithLibcryptoInOneStepAndInPieces) {
  // The unpadded size must be whole blocks for every cipher: 1040 is 65 blocks of 16 bytes or 130
  // of 8.
  const std::pair<size_t, bool> messages[] = {{5, true}, {16, true}, {1000, true}, {1040, false}};
  for (const Cipher& each : kCiphers) {
    for (const auto& [size, padding] : messages) {
      SCOPED_TRACE(testing::Message() << each.name << ", " << size << " bytes");
      Use(each, padding);
      const Buffer plain = Pattern(size);
      EXPECT_EQ(InOneStep(kEncrypt, plain), Expected(plain));
      EXPECT_EQ(InOneStep(kDecrypt, Expected(plain)), plain);
      // With padding, the token's ciphers pad each update, so pieces would not add up to the
      // one-step result.
      if (each.on_token && padding) continue;
      // The token gets whole blocks, 528 being 33 of them, and so 1040 goes as 528 and 512. The
      // others get 19 bytes, which leaves part of a block waiting between updates.
      const size_t piece = each.on_token ? 528 : 19;
      EXPECT_EQ(InPieces(kEncrypt, plain, {piece}), Expected(plain));
      EXPECT_EQ(InPieces(kDecrypt, Expected(plain), {piece}), plain);
    }
  }
}

TEST_F(Ciphers, OfSm4AgreeWithLibcryptoInPlaceWhateverThePieces) {
  std::vector<std::vector<size_t>> turns = {{3, 5}, {5, 27}, {15, 17, 1}};
  // Sizes up to 33 cover pieces below, at and just above one block and two. The mixed turns above
  // also change how much is held back from one update to the next.
  for (size_t piece = 1; piece <= 33; ++piece) turns.push_back({piece});
  for (const Cipher& each : {kSm4Ecb, kSm4Cbc}) {
    for (const bool padding : {false, true}) {
      Use(each, padding);
      // 77 bytes are padded to 80, so both cases encrypt to five blocks, one from a part block and
      // one from whole ones.
      const Buffer plain = Pattern(padding ? 77 : 80);
      const Buffer encrypted = Expected(plain);
      for (const std::vector<size_t>& pieces : turns) {
        SCOPED_TRACE(testing::Message() << each.name << (padding ? " padded" : "") << ", pieces of "
                                        << testing::PrintToString(pieces));
        EXPECT_EQ(InPieces(kEncrypt, plain, pieces), encrypted);
        EXPECT_EQ(InPieces(kDecrypt, encrypted, pieces), plain);
      }
    }
  }
}

// Padding applies to each update here, not to the message as a whole, yet the chain runs on from
// one update to the next.
TEST_F(Ciphers, OnTheTokenPadEachUpdateAndChainOn) {
  Use(kSm1Cbc, true);
  const Buffer plain = Pattern(20);
  const Buffer encrypted = InPieces(kEncrypt, plain, {10});
  // Each update of 10 bytes gains six bytes of value 6. The first six are written out here;
  // Expected adds the second six itself, as 26 bytes pad to 32.
  EXPECT_EQ(encrypted, Expected(Join(Slice(plain, 0, 10), Buffer(6, 6), Slice(plain, 10, 10))));
  // Each encrypted block goes in as an update of its own and loses its own padding, which gives 10
  // and 10 bytes again.
  EXPECT_EQ(InPieces(kDecrypt, encrypted, {16}), plain);

  // An IVLen of 0 makes the init go on from the last encrypted block instead of a new IV. Expected
  // would start from the pattern, so libcrypto is called directly with that block, bytes 16 to 31.
  parameters.IVLen = 0;
  EXPECT_EQ(InOneStep(kEncrypt, plain),
            Encrypt(cipher.name, Pattern(16, 1), Slice(encrypted, 16, 16), plain, true));
}

TEST_F(Ciphers, StayWhereTheyWereWhenTheBufferIsTooSmall) {
  const Buffer plain = Pattern(20);
  // Runs a step with one byte too few, and then with just enough.
  const auto squeeze = [](const Buffer& expected, auto step) {
    Buffer out(expected.size());
    ULONG length = SizeOf(out) - 1;
    EXPECT_EQ(step(out.data(), &length), SAR_BUFFER_TOO_SMALL);
    // Compares two things at once: the bytes are still zero, and `length` has become the full
    // size, as a shorter one would make a buffer of another size.
    EXPECT_EQ(out, Buffer(length));
    EXPECT_OK(step(out.data(), &length));
    EXPECT_EQ(out, expected);
  };
  for (const Cipher& each : {kSm1Cbc, kSm4Cbc}) {
    Use(each, true);
    ASSERT_OK(SKF_EncryptInit(key, parameters));
    squeeze(Expected(plain),
            [&](BYTE* out, ULONG* n) { return SKF_Encrypt(key, plain.data(), 20, out, n); });
    ASSERT_OK(SKF_DecryptInit(key, parameters));
    squeeze(plain, [&](BYTE* out, ULONG* n) {
      return SKF_Decrypt(key, Expected(plain).data(), 32, out, n);
    });
  }
  ASSERT_OK(SKF_DecryptInit(key, parameters));
  // The key is still that of SM4, the last one in the loop. The update gives 16 of the 32 bytes
  // and keeps back the last block, which may hold padding; the final call turns it into the
  // remaining 4 bytes.
  squeeze(Slice(plain, 0, 16), [&](BYTE* out, ULONG* n) {
    return SKF_DecryptUpdate(key, Expected(plain).data(), 32, out, n);
  });
  // A length of 0 with a real buffer is a buffer too small, not a size query, and must not use up
  // the final call either.
  ULONG none = 0;
  EXPECT_EQ(SKF_DecryptFinal(key, Buffer(1).data(), &none), SAR_BUFFER_TOO_SMALL);
  squeeze(Slice(plain, 16, 4), [&](BYTE* out, ULONG* n) { return SKF_DecryptFinal(key, out, n); });
}

TEST_F(Ciphers, RefuseBadPaddingPartBlocksAndUseAfterTheEnd) {
  Buffer out(64);
  const auto decrypt = [&](const Buffer& data) {
    ULONG length = SizeOf(out);
    return SKF_Decrypt(key, data.data(), SizeOf(data), out.data(), &length);
  };
  for (const Cipher& each : {kSm1Cbc, kSm4Cbc}) {
    SCOPED_TRACE(each.name);
    Use(each, false);
    ASSERT_OK(SKF_DecryptInit(key, parameters));
    // Without padding 17 bytes are no whole number of blocks. The refused call is followed by a
    // new init before the key is used again.
    EXPECT_EQ(decrypt(Pattern(17)), SAR_FAIL);
    ASSERT_OK(SKF_DecryptInit(key, parameters));
    EXPECT_OK(decrypt(Pattern(16)));
    // The decryption above ended the operation, so the same call now fails for want of an init.
    EXPECT_EQ(decrypt(Pattern(16)), SAR_FAIL);

    // The last byte tells how many bytes of padding there are. 00 is too few, 11 is 17 and more
    // than a block, and 02 asks for two bytes of 02 but finds 01 before it.
    for (const char* ending : {"0000", "1111", "0102"}) {
      ASSERT_OK(SKF_DecryptInit(key, {.IV = {}, .IVLen = 16, .PaddingType = 1}));
      EXPECT_EQ(decrypt(Encrypt(each.name, Pattern(16, 1), {}, Join(Buffer(14), Hex(ending)))),
                each.on_token ? SAR_DECRYPTPADERR : SAR_FAIL);
    }
  }
  EXPECT_EQ(SKF_SetSymmKey(host->device, out.data(), 0x801, &key), SAR_INVALIDPARAMERR);
}

TEST_F(Ciphers, TellTheSizesThatHostsRelyOn) {
  // 20 bytes pad to 32. The token's cipher tells just that, while SM4 asks for 64, so a host must
  // take the final length from the call that writes the data.
  for (const auto& [each, expected] : {std::pair(kSm4Cbc, 64U), std::pair(kSm1Cbc, 32U)}) {
    Use(each, true);
    ULONG length = 0;
    ASSERT_OK(SKF_EncryptInit(key, parameters));
    EXPECT_OK(SKF_Encrypt(key, nullptr, 20, nullptr, &length));
    EXPECT_EQ(length, expected);
  }
}

using Digests = SkfTest;

// A zero-length update is refused without ending the digest, and so is a buffer that is too small;
// a finished digest takes no more calls.
TEST_F(Digests, AgreeWithLibcryptoAndEndOnce) {
  const Buffer data = Pattern(200);
  for (const auto& [algorithm, name] :
       {std::pair(SGD_SHA1, "SHA1"), std::pair(SGD_SHA256, "SHA256")}) {
    HANDLE hash = nullptr;
    ASSERT_OK(SKF_DigestInit(host->device, algorithm, nullptr, nullptr, 0, &hash));
    EXPECT_EQ(SKF_DigestUpdate(hash, data.data(), 0), SAR_INVALIDPARAMERR);
    // 63 bytes stop one short of the 64-byte block of both hashes, so the next call has to
    // complete a block.
    EXPECT_OK(SKF_DigestUpdate(hash, data.data(), 63));
    Buffer out(Digest(name, data).size());
    // 19 is one byte short for SHA-1 and too little for SHA-256 as well. The retry gives the right
    // digest, so the refused call did not take in the 137 bytes, and it raised `length` to what is
    // needed.
    ULONG length = 19;
    EXPECT_EQ(SKF_Digest(hash, &data[63], 137, out.data(), &length), SAR_BUFFER_TOO_SMALL);
    EXPECT_OK(SKF_Digest(hash, &data[63], 137, out.data(), &length));
    EXPECT_EQ(out, Digest(name, data));
    EXPECT_EQ(SKF_DigestUpdate(hash, data.data(), 1), SAR_FAIL);
    EXPECT_EQ(SKF_DigestFinal(hash, out.data(), &length), SAR_FAIL);
  }
}

TEST_F(Digests, WithSm3AreOfTheSignerAndTheMessage) {
  const Sm2Key key = Sm2Key::Generate();
  const ECCPUBLICKEYBLOB blob = PublicBlob(key);
  const Buffer id = Pattern(830);
  const Buffer message = Pattern(200, 1);
  HANDLE hash = nullptr;
  EXPECT_EQ(SKF_DigestInit(host->device, 3, &blob, id.data(), 16, &hash), SAR_FAIL);
  EXPECT_EQ(SKF_DigestInit(host->device, SGD_SM3, nullptr, id.data(), 16, &hash),
            SAR_INVALIDPARAMERR);
  // 830 bytes is the longest id that is taken, as the next init shows; one more is refused.
  EXPECT_EQ(SKF_DigestInit(host->device, SGD_SM3, &blob, id.data(), 831, &hash),
            SAR_INVALIDPARAMERR);
  ASSERT_OK(SKF_DigestInit(host->device, SGD_SM3, &blob, id.data(), 830, &hash));
  for (size_t at = 0; at < message.size(); at += 50) {
    EXPECT_OK(SKF_DigestUpdate(hash, &message[at], 50));
  }
  const auto digest = Output([&](BYTE* out, ULONG* n) { return SKF_DigestFinal(hash, out, n); });
  // The digest from SKF is signed as it is, while VerifyMessage starts from the id and the
  // message. They agree only if the digest also covers the signer's id and public key.
  EXPECT_TRUE(key.VerifyMessage(id, message, key.Sign(digest.value())));
}

using CallersKeys = SkfTest;

TEST_F(CallersKeys, OfSm2WorkBothWaysWithLibcrypto) {
  const Sm2Key key = Sm2Key::Generate();
  const ECCPUBLICKEYBLOB public_key = PublicBlob(key);
  ECCPRIVATEKEYBLOB private_key = PrivateBlob(key);
  // 1 and 400 are the shortest and the longest message taken. Beyond them the codes differ: 0
  // gives SAR_FAIL, 401 gives SAR_INVALIDPARAMERR.
  for (const ULONG size : {1, 400}) {
    const Buffer message = Pattern(size);
    Buffer blob(164 + size);
    auto* cipher = reinterpret_cast<ECCCIPHERBLOB*>(blob.data());
    ASSERT_OK(SKF_ExtECCEncrypt(host->device, &public_key, message.data(), size, cipher));
    EXPECT_EQ(key.Decrypt(RawCipher(blob)), message);
    EXPECT_EQ(SKF_ExtECCEncrypt(host->device, &public_key, message.data(), 0, cipher), SAR_FAIL);
    EXPECT_EQ(SKF_ExtECCEncrypt(host->device, &public_key, message.data(), 401, cipher),
              SAR_INVALIDPARAMERR);

    // Now the other direction: libcrypto encrypts and SKF decrypts. `cipher` still points into
    // `blob`, so the new bytes must go into the same storage.
    Overwrite(blob, 0, CipherBlob(key.Encrypt(message)));
    const auto decrypt = [&](BYTE* out, ULONG* n) {
      return SKF_ExtECCDecrypt(host->device, &private_key, cipher, out, n);
    };
    ULONG length = 0;
    EXPECT_OK(decrypt(nullptr, &length));
    EXPECT_EQ(length, size);
    EXPECT_EQ(Output(decrypt), message);
    // Changes one bit of the ciphertext's last byte, so the hash inside the cipher no longer fits
    // and no plaintext may come out.
    blob.back() ^= 1;
    EXPECT_EQ(Output(decrypt), std::nullopt);
  }

  Buffer digest = Pattern(32);
  ECCSIGNATUREBLOB signature;
  ASSERT_OK(SKF_ExtECCSign(host->device, &private_key, digest.data(), 32, &signature));
  EXPECT_TRUE(key.Verify(digest, RawSignature(signature)));
  EXPECT_OK(SKF_ExtECCVerify(host->device, &public_key, digest.data(), 32, &signature));
  digest[0] ^= 1;
  EXPECT_EQ(SKF_ExtECCVerify(host->device, &public_key, digest.data(), 32, &signature), SAR_FAIL);
  // Just the length word is wrong; the key's bytes still fit, so the refusal must come from
  // checking that word.
  private_key.BitLen = 4096;
  EXPECT_EQ(SKF_ExtECCSign(host->device, &private_key, digest.data(), 32, &signature),
            SAR_INVALIDPARAMERR);
}

TEST_F(CallersKeys, OfRsaAreGeneratedRightAlignedAndUndoEachOther) {
  RSAPRIVATEKEYBLOB private_key;
  // Generating such a key needs no device: null is passed here and again below, where it succeeds.
  EXPECT_EQ(SKF_GenExtRSAKey(nullptr, 4096, &private_key), SAR_INVALIDPARAMERR);
  ASSERT_OK(SKF_GenExtRSAKey(nullptr, 1024, &private_key));
  const Buffer bytes = BlobBytes(private_key);
  const RsaKey key = RsaKey::FromPublic(Slice(bytes, 136, 128), Hex("010001"));
  RSAPUBLICKEYBLOB public_key = PublicBlob(key);
  // The private blob begins with the same 268 bytes as the public one: two header words, the
  // modulus and the exponent.
  EXPECT_EQ(Slice(bytes, 0, 268), BlobBytes(public_key));
  // Each prime is 64 bytes long in a field of 128, so 64 zeros come first. A top byte of at least
  // 80 in hex means that the prime has its full 512 bits.
  for (const size_t prime : {524, 652}) {
    EXPECT_EQ(Slice(bytes, prime, 64), Buffer(64));
    EXPECT_GE(bytes[prime + 64], 0x80);
  }

  const Buffer block = Join(Buffer(1), Pattern(127));
  const Buffer raised =
      Output([&](BYTE* out, ULONG* n) {
        return SKF_ExtRSAPriKeyOperation(host->device, &private_key, block.data(), 128, out, n);
      }).value();
  EXPECT_EQ(key.RawPublic(raised), block);
  const auto lower = [&](BYTE* out, ULONG* n) {
    return SKF_ExtRSAPubKeyOperation(host->device, &public_key, raised.data(), 128, out, n);
  };
  EXPECT_EQ(Output(lower), block);
  // `lower` captured the key by reference and so sees the change. 8192 bits would need 1024 bytes,
  // but the modulus field has 256; even the size query is refused.
  public_key.BitLen = 8192;
  ULONG length = 0;
  EXPECT_EQ(lower(nullptr, &length), SAR_INVALIDPARAMERR);
}

// An empty block is no number to raise: the private operation could not take it, and the public one
// would answer a block of zeros.
TEST_F(CallersKeys, OfRsaRefuseAnEmptyBlockAndWriteNothing) {
  constexpr uint8_t kUntouched = 0xAA;
  RSAPRIVATEKEYBLOB private_key;
  ASSERT_OK(SKF_GenExtRSAKey(nullptr, 1024, &private_key));
  const RSAPUBLICKEYBLOB public_key =
      PublicBlob(RsaKey::FromPublic(Slice(BlobBytes(private_key), 136, 128), Hex("010001")));
  const Buffer block = Pattern(128);
  const std::pair<const char*, std::function<ULONG(ULONG, BYTE*, ULONG*)>> operations[] = {
      {"public",
       [&](ULONG length, BYTE* out, ULONG* n) {
         return SKF_ExtRSAPubKeyOperation(host->device, &public_key, block.data(), length, out, n);
       }},
      {"private",
       [&](ULONG length, BYTE* out, ULONG* n) {
         return SKF_ExtRSAPriKeyOperation(host->device, &private_key, block.data(), length, out, n);
       }},
  };
  for (const auto& [what, operation] : operations) {
    SCOPED_TRACE(what);
    Buffer out(128, kUntouched);
    ULONG length = SizeOf(out);
    EXPECT_EQ(operation(0, out.data(), &length), SAR_INVALIDPARAMERR);
    EXPECT_EQ(operation(0, nullptr, &length), SAR_INVALIDPARAMERR);
    EXPECT_EQ(out, Buffer(128, kUntouched));
    // The length stays as the host set it, so a refused query does not pass for an answer.
    EXPECT_EQ(length, 128U);
  }
}

// A size query is answered as the operation would be: a host that is told a size for a block
// must not then have the block refused. The public operation takes a block that lacks leading
// zeros, as libcrypto does; neither takes a number that the modulus does not exceed.
TEST_F(CallersKeys, OfRsaAnswerASizeQueryAsTheOperationWould) {
  constexpr uint8_t kUntouched = 0xAA;
  const RsaKey key = RsaKey::Generate(1024);
  const RSAPUBLICKEYBLOB public_key = PublicBlob(key);
  const RSAPRIVATEKEYBLOB private_key = PrivateBlob(key);
  // The modulus of a private key is read as that of a public one.
  RSAPRIVATEKEYBLOB even = private_key;
  // The numbers are big-endian, so byte 255 is the lowest one, and clearing its last bit makes the
  // modulus even.
  even.Modulus[255] &= 0xFE;
  RSAPRIVATEKEYBLOB narrow = private_key;
  // A modulus of 1024 bits fills bytes 128 to 255 of its field, so this clears its top byte and
  // leaves it shorter than BitLen says.
  narrow.Modulus[128] = 0;
  // 128 bytes whose leading zero keeps them below the modulus. Without that byte it is the same
  // number in 127 bytes, so the public operation must give the same result for both.
  const Buffer below = Join(Buffer(1), Pattern(127));
  const struct {
    const char* what;
    const RSAPRIVATEKEYBLOB* private_key;  // null for the public operation
    Buffer block;
    std::optional<Buffer> result;  // as libcrypto gives it; nothing for a refusal
  } cases[] = {
      {"public, 127 bytes", nullptr, Slice(below, 1, 127), key.RawPublic(below)},
      {"public, 128 bytes", nullptr, below, key.RawPublic(below)},
      {"public, 129 bytes", nullptr, Join(Buffer(1), below), std::nullopt},
      {"public, the modulus", nullptr, key.N(), std::nullopt},
      {"private, 127 bytes", &private_key, Slice(below, 1, 127), std::nullopt},
      {"private, 128 bytes", &private_key, below, key.RawPrivate(below)},
      {"private, 129 bytes", &private_key, Join(Buffer(1), below), std::nullopt},
      {"private, the modulus", &private_key, key.N(), std::nullopt},
      {"private, an even modulus", &even, below, std::nullopt},
      {"private, a modulus whose top byte is zero", &narrow, below, std::nullopt},
  };
  for (const auto& [what, private_blob, block, result] : cases) {
    SCOPED_TRACE(what);
    const auto operation = [&](BYTE* out, ULONG* n) {
      return private_blob == nullptr
                 ? SKF_ExtRSAPubKeyOperation(host->device, &public_key, block.data(), SizeOf(block),
                                             out, n)
                 : SKF_ExtRSAPriKeyOperation(host->device, private_blob, block.data(),
                                             SizeOf(block), out, n);
    };
    ULONG asked = 0;
    const ULONG query = operation(nullptr, &asked);
    // Twice the room needed, so that a success has to lower `length` to 128 and a refusal has to
    // leave it at 256.
    Buffer out(256, kUntouched);
    ULONG length = SizeOf(out);
    const ULONG answer = operation(out.data(), &length);
    EXPECT_EQ(query, answer) << "the size query answers otherwise";
    if (result) {
      EXPECT_OK(answer);
      EXPECT_EQ(asked, 128U);
      // Fatal, because the comparison below makes sense only for a result of the right size.
      ASSERT_EQ(length, 128U);
      out.resize(length);
      EXPECT_EQ(out, *result);
      continue;
    }
    EXPECT_EQ(answer, SAR_INVALIDPARAMERR);
    EXPECT_EQ(asked, 0U);
    EXPECT_EQ(length, 256U);
    EXPECT_EQ(out, Buffer(256, kUntouched));
  }
}

}  // namespace
}  // namespace test
