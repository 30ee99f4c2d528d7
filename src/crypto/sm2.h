// SM2 with keys that are given as big-endian numbers. Mind that each result has its own sense.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "sm2_alg/sm2_sizes.h"

namespace Zemba {

// Writes 04 | x1 | y1 | C2 | C3, kSm2CipherOverhead bytes more than the message, which must not be
// empty. Returns that length, or -1 with `*out_length` 0.
int Crypto_Sm2EncryptWithKey(Bytes x, Bytes y, Bytes message, MutableBytes out,
                             uint32_t* out_length);

// Writes at most kSm2DerCipherOverhead bytes more than C2. Always returns 0: a failure shows as
// `*out_length` 0.
int Crypto_Sm2CipherToDer(Bytes x1, Bytes y1, Bytes c2, Bytes c3, MutableBytes out,
                          uint32_t* out_length);

// Returns the length of the plaintext, which is that of C2, or 0 with `out` unchanged.
int Crypto_Sm2DecryptWithKey(Bytes d, Bytes der, MutableBytes out);

// Signing and verifying take the digest e. An `identity` other than this one, which would ask them
// to hash a message first, is refused.
inline constexpr uint32_t kSm2NoIdentity = 0;

// Writes r | s, and the length that their DER form has. Returns 0 FOR SUCCESS and 1 for failure.
int Crypto_Sm2SignWithKey(Bytes d, Bytes digest, MutableBytes out, uint32_t* der_length,
                          uint32_t identity);

// Returns 1 if r | s is valid, else 0.
int Crypto_Sm2VerifyWithKey(Bytes x, Bytes y, Bytes digest, Bytes signature, Bytes id,
                            uint32_t identity);

// The identity digest Z, for an `id` of at most kSm2MaxIdSize bytes. The first takes an encoded
// point of the curve, the second any two coordinates of 32 bytes. Return 1, or 0.
int Crypto_Sm2ComputeZWithKey(Bytes point, Bytes id, MutableBytes out, uint32_t* out_length);
int Crypto_Sm2ComputeZ(Bytes x, Bytes y, Bytes id, MutableBytes out);

}  // namespace Zemba
