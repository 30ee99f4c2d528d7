#include "crypto/dev_crypto.h"

#include <utility>

#include "common/secret.h"
#include "crypto/rsa.h"
#include "crypto/soft_cipher.h"
#include "crypto/soft_digest.h"

namespace Zemba {
namespace {

constexpr uint32_t kTableVersion = 0x01000001;
constexpr uint32_t kDesKeySize = 8;

constexpr std::pair<uint32_t, SoftDigestId> kDigestsByFlag[] = {
    {kDevDigestSha1, kDigestSha1},     {kDevDigestSha256, kDigestSha256},
    {kDevDigestSha384, kDigestSha384}, {kDevDigestSha512, kDigestSha512},
    {kDevDigestSm3, kDigestSm3},
};

SoftDigestId DigestFor(uint32_t flags) {
  for (const auto& [flag, id] : kDigestsByFlag) {
    if ((flags & flag) != 0) return id;
  }
  return kDigestMd5;
}

template <auto Init, auto Update, auto Final>
int32_t EcbInPlace(uint8_t* data, uint32_t length, Bytes key, bool padding) {
  UniqueCipher cipher;
  if (!Init(&cipher, key.size() == kDesKeySize ? kCipherDesEcb : kCipherDesEdeEcb, key, {},
            padding)) {
    return 0;
  }
  SecretBytes work(length + kMaxCipherBlockSize);
  uint32_t body = 0;
  uint32_t tail = kMaxCipherBlockSize;
  if (!Update(cipher.get(), work, &body, {data, length}) ||
      !Final(std::move(cipher), MutableBytes(work).subspan(body), &tail)) {
    return 0;
  }
  std::copy_n(work.begin(), body + tail, data);
  return static_cast<int32_t>(body + tail);
}

}  // namespace

int32_t DevCrypto_Digest(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t flags) {
  SecretArray<kMaxDigestSize> digest;
  const uint32_t size = Crypto_Digest(DigestFor(flags), {data, length}, digest);
  std::copy_n(digest.begin(), size, out);
  return static_cast<int32_t>(size);
}

int32_t DevCrypto_EcbEncrypt(uint8_t* data, uint32_t length, const uint8_t* key,
                             uint32_t key_length, uint32_t padding) {
  return EcbInPlace<Crypto_EncryptInit, Crypto_EncryptUpdate, Crypto_EncryptFinal>(
      data, length, {key, key_length}, padding != 0);
}

int32_t DevCrypto_EcbDecrypt(uint8_t* data, uint32_t length, const uint8_t* key,
                             uint32_t key_length, uint32_t padding) {
  return EcbInPlace<Crypto_DecryptInit, Crypto_DecryptUpdate, Crypto_DecryptFinal>(
      data, length, {key, key_length}, padding != 0);
}

int32_t DevCrypto_RsaPublicOperation(const uint8_t* n, uint32_t n_length, const uint8_t* e,
                                     uint32_t e_length, const uint8_t* in, uint32_t in_length,
                                     uint8_t* out, uint32_t flags) {
  return Crypto_RsaPublicOperation({n, n_length}, {e, e_length}, {in, in_length}, {out, n_length},
                                   flags);
}

constexpr DevCryptoFunctions kDevCryptoFunctions = {kTableVersion, DevCrypto_Digest,
                                                    DevCrypto_EcbEncrypt, DevCrypto_EcbDecrypt,
                                                    DevCrypto_RsaPublicOperation};

}  // namespace Zemba
