// RSA with keys that are given as big-endian numbers.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace Zemba {

// The flags of an operation: one padding, and the direction.
inline constexpr uint32_t kRsaPaddingPkcs1 = 1;
inline constexpr uint32_t kRsaPaddingNone = 3;  // as is 0
inline constexpr uint32_t kRsaPaddingOaep = 4;
inline constexpr uint32_t kRsaPaddingMask = 0xFFFF;
inline constexpr uint32_t kRsaDecrypt = 0x80000000;

// Return the length of the result, which is at most that of the modulus, or -1 with `out`
// unchanged. `out` may overlap `in`.
int Crypto_RsaPublicOperation(Bytes n, Bytes e, Bytes in, MutableBytes out, uint32_t flags);
int Crypto_RsaPrivateOperation(Bytes n, Bytes d, Bytes in, MutableBytes out, uint32_t flags);

// The RSAPublicKey of PKCS #1. Return 1, or 0.
int Crypto_RsaPublicKeyFromDer(Bytes der, MutableBytes n, uint32_t* n_length, MutableBytes e,
                               uint32_t* e_length);
int Crypto_RsaPublicKeyToDer(Bytes n, Bytes e, MutableBytes out, uint32_t* out_length);

}  // namespace Zemba
