// What SM2 does with SM3: key derivation, the identity digest Z and the message digest e.
#pragma once

#include "common/bytes.h"
#include "sm2_alg/sm2_key.h"
#include "sm2_alg/sm3.h"

namespace Zemba {

// Fills `out` with the key that GB/T 32918.4 derives from `z`.
void sm2alg_kdf(Bytes z, MutableBytes out);

// These return the length that they wrote, or 0. `id` has at most kSm2MaxIdSize bytes.

// ENTL | ID | a | b | xG | yG | xA | yA
inline constexpr size_t kSm2ZInputOverhead = 2 + 6 * kSm2NumberSize;
size_t sm2alg_z_input(const sm2alg_key* key, Bytes id, MutableBytes out);

size_t sm2alg_compute_z(Bytes id, Sm3Output out, const sm2alg_key* key);
size_t sm2alg_compute_e(Bytes id, Bytes message, Sm3Output out, const sm2alg_key* key);

// Z for coordinates that need not be those of a point.
size_t sm2alg_compute_z_of(Bytes id, Sm3Output out, const EC_GROUP* group, const BIGNUM* x,
                           const BIGNUM* y);

}  // namespace Zemba
