// The SM2 curve of GB/T 32918.5, keys on it, and what signing and encrypting both do with them.
#pragma once

#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <memory>

#include "common/bytes.h"
#include "sm2_alg/libcrypto.h"
#include "sm2_alg/sm2_sizes.h"

namespace Zemba {

using EcGroup = Owned<EC_GROUP, EC_GROUP_free>;
using EcPoint = Owned<EC_POINT, EC_POINT_clear_free>;

// Numbers are hexadecimal.
struct CurveData {
  int field_type;
  const char* p;
  const char* a;
  const char* b;
  const char* gx;
  const char* gy;
  const char* order;
  BN_ULONG cofactor;
  Bytes seed;
  const char* comment;
};

extern const CurveData sm2alg_curve;

// Selects the SM2 curve, as NID_sm2 does. To libcrypto this number means another curve, so a group
// that bears it must not be encoded by name.
inline constexpr int kSm2CurveId = NID_X9_62_prime256v1;

// Null on failure. Any other `curve_id` gives libcrypto's curve of that name.
EcGroup sm2alg_new_group(int curve_id);
EcGroup sm2alg_group_from_data(const CurveData& curve);

// Either half may be missing.
struct sm2alg_key {
  std::shared_ptr<const EC_GROUP> group;
  Bignum private_key;    // from 1 to n - 1
  EcPoint public_point;  // on the curve, and not at infinity
};

// A key with neither half, or null.
std::unique_ptr<sm2alg_key> sm2alg_new_key(int curve_id);

// A value that is out of bounds is refused.
bool sm2alg_set_private_key(sm2alg_key* key, Bytes d);
bool sm2alg_set_public_key(sm2alg_key* key, Bytes encoded_point);

// Writes `value` big-endian, with leading zeros up to a multiple of `width`; zero takes one width.
// Returns that length, or 0 if it does not fit.
size_t sm2alg_bn2bin_padded(const BIGNUM* value, MutableBytes out, size_t width);

// A secret number from 1 to n - 1, or null.
Bignum sm2alg_random_scalar(const EC_GROUP* group);

// The coordinates of [k]P, or of [k]G for a null `point`, in a time that does not depend on `k`.
// `y` may be null.
bool sm2alg_multiply(const EC_GROUP* group, const BIGNUM* k, const EC_POINT* point, BIGNUM* x,
                     BIGNUM* y, BN_CTX* ctx);

}  // namespace Zemba
