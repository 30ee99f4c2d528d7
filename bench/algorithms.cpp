// Our SM2, SM3 and SM4 against those that are built into libcrypto.
#include "bench/algorithms.h"

#include <openssl/evp.h>

#include <memory>

#include "crypto/sm2.h"
#include "crypto/soft_digest.h"
#include "tests/support/judge.h"

namespace bench {
namespace {

using namespace Zemba;
using test::Buffer;
using test::Pattern;

// These buffers and the key are read only when a step is made or runs, which is after main has
// begun. So the rows of another file may name OurSm3 or call OurCipher during static
// initialisation, before the buffers here exist.
const Buffer kData = Pattern(kBufferSize);
const Buffer kKey = Pattern(16, 1);
const Buffer kIv = Pattern(16, 2);
const Buffer kDigest = Pattern(kSm3DigestSize, 3);

// The digest is fetched once, outside the timing. It is held by a shared_ptr because std::function
// must be able to copy what it wraps, which a unique_ptr would not allow.
Step LibcryptoSm3() {
  const std::shared_ptr<EVP_MD> sm3(EVP_MD_fetch(nullptr, "SM3", nullptr), EVP_MD_free);
  return [sm3, out = Buffer(kSm3DigestSize)]() mutable {
    return EVP_Digest(kData.data(), kData.size(), out.data(), nullptr, sm3.get(), nullptr) == 1;
  };
}

// Only the pointer to the name is captured, so it must outlive the setup, as a literal does. The
// enumerators serve directly as libcrypto's flag: 0 decrypts and 1 encrypts.
Setup LibcryptoCipher(const char* name, Direction direction) {
  return [=]() -> Step {
    const std::shared_ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_CipherInit(ctx.get(), EVP_get_cipherbyname(name), kKey.data(), kIv.data(), direction);
    // Without this, decryption would hold back the last block of an update in case it was padding.
    // The 16384 bytes are 1024 whole blocks of 16, so each step gives out as much as it takes. The
    // context is not initialised again between steps, so in CBC a step chains on from the one
    // before.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    return [ctx, out = Buffer(kBufferSize)]() mutable {
      int length = 0;
      return EVP_CipherUpdate(ctx.get(), out.data(), &length, kData.data(), kBufferSize) == 1;
    };
  };
}

Row CipherRow(const char* name, SoftCipherId id, const char* peer, Direction way, double target) {
  return {name, kBufferSize, OurCipher(id, way), "libcrypto", LibcryptoCipher(peer, way), target};
}

const test::Sm2Key& Signer() {
  static const test::Sm2Key key = test::Sm2Key::Generate();
  return key;
}

std::shared_ptr<EVP_PKEY_CTX> Ready(int (*init)(EVP_PKEY_CTX*)) {
  std::shared_ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(Signer().Get(), nullptr), EVP_PKEY_CTX_free);
  init(ctx.get());
  return ctx;
}

// The size goes in as the room and comes back as the length used. The buffer has to grow to the
// maximum again each time, as the last signature may have left it shorter: DER drops the leading
// zero bytes of r and s.
bool Sign(EVP_PKEY_CTX* ctx, Buffer& der) {
  size_t size = kSm2MaxDerSignatureSize;
  der.resize(size);
  const int result = EVP_PKEY_sign(ctx, der.data(), &size, kDigest.data(), kDigest.size());
  der.resize(size);
  return result == 1;
}

Step OurSm2Sign() {
  return [d = Signer().D(), out = Buffer(kSm2SignatureSize)]() mutable {
    uint32_t der_length = 0;
    return Crypto_Sm2SignWithKey(d, kDigest, out, &der_length, kSm2NoIdentity) == 0;
  };
}

// Some signatures verify faster than others, so both sides go round a number of them.
constexpr size_t kSignatures = 16;

Step OurSm2Verify() {
  std::vector<Buffer> all(kSignatures);
  for (Buffer& signature : all) signature = Signer().Sign(kDigest);
  return [x = Signer().X(), y = Signer().Y(), all, next = size_t{0}]() mutable {
    // The index goes round: steps 0 and 16 both take signature 0.
    const Buffer& signature = all[next++ % kSignatures];
    return Crypto_Sm2VerifyWithKey(x, y, kDigest, signature, {}, kSm2NoIdentity) == 1;
  };
}

Step LibcryptoSm2Verify() {
  std::vector<Buffer> all(kSignatures);
  for (Buffer& der : all) Sign(Ready(EVP_PKEY_sign_init).get(), der);
  return [ctx = Ready(EVP_PKEY_verify_init), all, next = size_t{0}]() mutable {
    const Buffer& der = all[next++ % kSignatures];
    return EVP_PKEY_verify(ctx.get(), der.data(), der.size(), kDigest.data(), kDigest.size()) == 1;
  };
}

const Rows kRows = {
    {"SM3", kBufferSize, OurSm3, "libcrypto", LibcryptoSm3, 1.0},
    CipherRow("SM4-ECB encryption", kCipherSm4Ecb, "SM4-ECB", kEncrypt, 1.5),
    CipherRow("SM4-ECB decryption", kCipherSm4Ecb, "SM4-ECB", kDecrypt, 1.5),
    CipherRow("SM4-CBC encryption", kCipherSm4Cbc, "SM4-CBC", kEncrypt, 1.0),
    CipherRow("SM4-CBC decryption", kCipherSm4Cbc, "SM4-CBC", kDecrypt, 1.5),
    {"SM2 signing, raw key", 0, OurSm2Sign, "libcrypto, key ready", LibcryptoSm2Sign, 1.0},
    {"SM2 verifying, raw key", 0, OurSm2Verify, "libcrypto, key ready", LibcryptoSm2Verify, 1.0},
};

}  // namespace

Step OurSm3() {
  return [out = Buffer(kSm3DigestSize)]() mutable {
    return Crypto_Digest(kDigestSm3, kData, out) != 0;
  };
}

// The functions are chosen here, but the cipher is made in the inner call, so each run starts with
// a fresh one.
Setup OurCipher(SoftCipherId id, Direction direction) {
  const auto init = direction == kEncrypt ? Crypto_EncryptInit : Crypto_DecryptInit;
  const auto update = direction == kEncrypt ? Crypto_EncryptUpdate : Crypto_DecryptUpdate;
  return [=]() -> Step {
    const auto cipher = std::make_shared<UniqueCipher>();
    init(cipher.get(), id, kKey, kIv, false);
    return [cipher, update, out = Buffer(kBufferSize)]() mutable {
      uint32_t length = 0;
      return update(cipher->get(), out, &length, kData) == 1;
    };
  };
}

Step LibcryptoSm2Sign() {
  return
      [ctx = Ready(EVP_PKEY_sign_init), der = Buffer()]() mutable { return Sign(ctx.get(), der); };
}

}  // namespace bench
