// libcrypto 3 has nothing in the place of EC_GROUP_precompute_mult.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "sm2_alg/sm2_key.h"

#include <array>

#include "common/lazy.h"

namespace Zemba {
namespace {

// The standard publishes no seed, and no operation reads it.
constexpr std::array<uint8_t, 20> kSeed{};

Bignum FromHex(const char* digits) {
  BIGNUM* number = nullptr;
  BN_hex2bn(&number, digits);
  return Bignum(number);
}

EcGroup NewCurve(const CurveData& curve) {
  const Bignum p = FromHex(curve.p), a = FromHex(curve.a), b = FromHex(curve.b);
  if (!p || !a || !b) return nullptr;
  const auto make =
      curve.field_type == NID_X9_62_prime_field ? EC_GROUP_new_curve_GFp : EC_GROUP_new_curve_GF2m;
  return EcGroup(make(p.get(), a.get(), b.get(), nullptr));
}

bool SetGenerator(EC_GROUP* group, const CurveData& curve) {
  const Bignum x = FromHex(curve.gx), y = FromHex(curve.gy), order = FromHex(curve.order);
  const Bignum cofactor(BN_new());
  const EcPoint generator(EC_POINT_new(group));
  return x && y && order && cofactor && generator && BN_set_word(cofactor.get(), curve.cofactor) &&
         EC_POINT_set_affine_coordinates(group, generator.get(), x.get(), y.get(), nullptr) &&
         EC_GROUP_set_generator(group, generator.get(), order.get(), cofactor.get());
}

// The multiples of G speed up verifying. No secret scalar meets them.
EcGroup NewSm2Group() {
  EcGroup group = sm2alg_group_from_data(sm2alg_curve);
  if (!group) return nullptr;
  EC_GROUP_set_curve_name(group.get(), kSm2CurveId);
  EC_GROUP_precompute_mult(group.get(), nullptr);
  return group;
}

// Freeing a group only frees memory, so it may come after libcrypto's own clean-up.
Lazy<EC_GROUP> sm2_group;

}  // namespace

constexpr CurveData sm2alg_curve = {
    .field_type = NID_X9_62_prime_field,
    .p = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF",
    .a = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC",
    .b = "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93",
    .gx = "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7",
    .gy = "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0",
    .order = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123",
    .cofactor = 1,
    .seed = kSeed,
    .comment = "SM2 curve over a 256 bit prime field",
};

EcGroup sm2alg_group_from_data(const CurveData& curve) {
  EcGroup group = NewCurve(curve);
  if (!group || !SetGenerator(group.get(), curve)) return nullptr;
  if (EC_GROUP_set_seed(group.get(), curve.seed.data(), curve.seed.size()) == 0) return nullptr;
  return group;
}

EcGroup sm2alg_new_group(int curve_id) {
  if (curve_id != kSm2CurveId && curve_id != NID_sm2) {
    return EcGroup(EC_GROUP_new_by_curve_name(curve_id));
  }
  EcGroup group(EC_GROUP_dup(sm2_group.Get(NewSm2Group).get()));
  if (group) EC_GROUP_set_curve_name(group.get(), curve_id);
  return group;
}

std::unique_ptr<sm2alg_key> sm2alg_new_key(int curve_id) {
  auto key = std::make_unique<sm2alg_key>();
  key->group = curve_id == kSm2CurveId ? sm2_group.Get(NewSm2Group) : sm2alg_new_group(curve_id);
  if (!key->group) return nullptr;
  return key;
}

bool sm2alg_set_private_key(sm2alg_key* key, Bytes d) {
  Bignum scalar = ToSecretBignum(d);
  if (!scalar || BN_is_zero(scalar.get())) return false;
  if (BN_cmp(scalar.get(), EC_GROUP_get0_order(key->group.get())) >= 0) return false;
  key->private_key = std::move(scalar);
  return true;
}

bool sm2alg_set_public_key(sm2alg_key* key, Bytes encoded_point) {
  const EC_GROUP* group = key->group.get();
  EcPoint point(EC_POINT_new(group));
  if (!point ||
      !EC_POINT_oct2point(group, point.get(), encoded_point.data(), encoded_point.size(),
                          nullptr) ||
      EC_POINT_is_at_infinity(group, point.get())) {
    return false;
  }
  key->public_point = std::move(point);
  return true;
}

size_t sm2alg_bn2bin_padded(const BIGNUM* value, MutableBytes out, size_t width) {
  const size_t size = (std::max(BN_num_bytes(value), 1) + width - 1) / width * width;
  if (size > out.size()) return 0;
  BN_bn2binpad(value, out.data(), static_cast<int>(size));
  return size;
}

Bignum sm2alg_random_scalar(const EC_GROUP* group) {
  Bignum k = NewSecretBignum();
  do {
    if (!k || !BN_priv_rand_range(k.get(), EC_GROUP_get0_order(group))) return nullptr;
  } while (BN_is_zero(k.get()));
  return k;
}

bool sm2alg_multiply(const EC_GROUP* group, const BIGNUM* k, const EC_POINT* point, BIGNUM* x,
                     BIGNUM* y, BN_CTX* ctx) {
  // libcrypto takes its constant-time ladder whenever it is given only one scalar.
  const EcPoint product(EC_POINT_new(group));
  return product &&
         (point == nullptr ? EC_POINT_mul(group, product.get(), k, nullptr, nullptr, ctx)
                           : EC_POINT_mul(group, product.get(), nullptr, point, k, ctx)) &&
         EC_POINT_get_affine_coordinates(group, product.get(), x, y, ctx);
}

}  // namespace Zemba
