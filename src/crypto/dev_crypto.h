// The software cryptography that a token driver is given, as a table in its device context.
#pragma once

#include <cstdint>

namespace Zemba {

// Flags of DevCrypto_Digest. The lowest that is set wins.
inline constexpr uint32_t kDevDigestMd5 = 0;
inline constexpr uint32_t kDevDigestSha1 = 0x02;
inline constexpr uint32_t kDevDigestSha256 = 0x04;
inline constexpr uint32_t kDevDigestSha384 = 0x08;
inline constexpr uint32_t kDevDigestSha512 = 0x10;
inline constexpr uint32_t kDevDigestSm3 = 0x20;

// Returns the length of the digest, or 0. `out` may be `data`.
int32_t DevCrypto_Digest(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t flags);

// ECB in place: DES for a key of 8 bytes, else two-key triple DES. With `padding` (PKCS #5),
// encryption needs room for 8 more bytes. Returns the new length, or 0 with `data` unchanged.
int32_t DevCrypto_EcbEncrypt(uint8_t* data, uint32_t length, const uint8_t* key,
                             uint32_t key_length, uint32_t padding);
int32_t DevCrypto_EcbDecrypt(uint8_t* data, uint32_t length, const uint8_t* key,
                             uint32_t key_length, uint32_t padding);

// Crypto_RsaPublicOperation, with room in `out` for `n_length` bytes.
int32_t DevCrypto_RsaPublicOperation(const uint8_t* n, uint32_t n_length, const uint8_t* e,
                                     uint32_t e_length, const uint8_t* in, uint32_t in_length,
                                     uint8_t* out, uint32_t flags);

struct DevCryptoFunctions {
  uint32_t version;
  decltype(&DevCrypto_Digest) Digest;
  decltype(&DevCrypto_EcbEncrypt) EcbEncrypt;
  decltype(&DevCrypto_EcbDecrypt) EcbDecrypt;
  decltype(&DevCrypto_RsaPublicOperation) RsaPublicOperation;
};

extern const DevCryptoFunctions kDevCryptoFunctions;

}  // namespace Zemba
