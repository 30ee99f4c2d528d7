/*
 * Makes and checks SM2 signatures with libcrypto's numbers and points. Signing computes 1 / (1 +
 * d) once, then repeats two steps until s is not zero: the setup picks k and leaves r in a
 * half-made signature, and ComputeS finds s from both. Verifying rebuilds the point of k from r, s
 * and the public key. The DER functions reach these two through the method table. Nothing is kept
 * between calls.
 */
#include "sm2_alg/sm2_signature.h"

namespace Zemba {
namespace {

constexpr int kValid = 1;
constexpr int kInvalid = 0;
constexpr int kError = -1;

constexpr SignatureMethod sm2alg_method = {"Quorvane SM2 method", sm2alg_do_sign, sm2alg_do_verify};

// An order of 256 bits lets 256 / 8 = 32 bytes pass. Their number can still reach n, so it is
// added with BN_mod_add; the quick form wants both terms below n.
bool DigestFits(Bytes digest, const EC_GROUP* group) {
  return digest.size() <= static_cast<size_t>(EC_GROUP_order_bits(group)) / 8;
}

// From 1 to n - 1. A decoded signature may carry zero, negative or huge numbers, and verifying
// adds r and s with the quick form.
bool InRange(const BIGNUM* value, const BIGNUM* n) {
  return value != nullptr && !BN_is_negative(value) && !BN_is_zero(value) && BN_cmp(value, n) < 0;
}

// ECDSA_SIG_set0 takes the numbers over and frees those it replaces. It fails for a null one, so
// that is ruled out before release() gives them up.
bool SetSignature(ECDSA_SIG* signature, Bignum r, Bignum s) {
  return r && s && ECDSA_SIG_set0(signature, r.release(), s.release());
}

// 1 / (1 + d) in Montgomery form, by Fermat's theorem because Euclid's algorithm branches on its
// input. Null for d = n - 1, which cannot sign.
Bignum SigningFactor(const sm2alg_key& key, BN_CTX* ctx) {
  const BIGNUM* n = EC_GROUP_get0_order(key.group.get());
  BN_MONT_CTX* mont = EC_GROUP_get_mont_data(key.group.get());
  const Bignum sum = NewSecretBignum(), exponent(BN_dup(n));
  Bignum factor = NewSecretBignum();
  // With n = 7 and d = 2 the sum is 3 and the exponent 5: 3^5 = 243 = 5, and 3 * 5 = 1 mod 7.
  const bool done =
      mont != nullptr && sum && exponent && factor &&
      BN_mod_add_quick(sum.get(), key.private_key.get(), BN_value_one(), n) &&
      !BN_is_zero(sum.get()) && BN_sub_word(exponent.get(), 2) &&
      BN_mod_exp_mont_consttime(factor.get(), sum.get(), exponent.get(), n, ctx, mont) &&
      BN_to_montgomery(factor.get(), factor.get(), mont, ctx);
  return done ? std::move(factor) : nullptr;
}

// (k - rd) / (1 + d) equals (k + r) / (1 + d) - r. That way the secrets meet only in an addition
// and a Montgomery product, which do not branch on them.
Bignum ComputeS(const EC_GROUP* group, const BIGNUM* factor, const BIGNUM* k, const BIGNUM* r,
                BN_CTX* ctx) {
  const BIGNUM* n = EC_GROUP_get0_order(group);
  Bignum s = NewSecretBignum();
  // The factor is in Montgomery form and the sum is not, so their product comes out plain. With n
  // = 7, d = 2, k = 5 and r = 3: (5 + 3) * 5 - 3 = 37 = 2.
  const bool done =
      s && BN_mod_add_quick(s.get(), k, r, n) &&
      BN_mod_mul_montgomery(s.get(), s.get(), factor, EC_GROUP_get_mont_data(group), ctx) &&
      BN_mod_sub_quick(s.get(), s.get(), r, n);
  return done ? std::move(s) : nullptr;
}

}  // namespace

// Draws k until neither r = x + e nor r + k is zero mod n. If r + k were zero, s would come out as
// -r, which is k itself, and d would follow from it.
int sm2alg_sign_setup(const sm2alg_key* key, BN_CTX* ctx, ECDSA_SIG* signature, Bignum* k,
                      const BIGNUM* e) {
  const EC_GROUP* group = key->group.get();
  const BIGNUM* n = EC_GROUP_get0_order(group);
  Bignum r(BN_new());
  const Bignum sum = NewSecretBignum();
  if (!r || !sum) return 0;
  do {
    *k = sm2alg_random_scalar(group);
    if (!*k || !sm2alg_multiply(group, k->get(), nullptr, r.get(), nullptr, ctx) ||
        !BN_mod_add(r.get(), r.get(), e, n, ctx) ||
        !BN_mod_add_quick(sum.get(), r.get(), k->get(), n)) {
      return 0;
    }
  } while (BN_is_zero(r.get()) || BN_is_zero(sum.get()));
  return SetSignature(signature, std::move(r), Bignum(BN_new()));
}

Sm2Signature sm2alg_do_sign(Bytes digest, const BIGNUM* /*kinv*/, const BIGNUM* /*rp*/,
                            const sm2alg_key* key) {
  if (key == nullptr || !key->private_key || digest.data() == nullptr) return nullptr;
  if (!DigestFits(digest, key->group.get())) return nullptr;
  const BignumContext ctx(BN_CTX_new());
  const Sm2Signature half(ECDSA_SIG_new());
  const Bignum e = ToBignum(digest);
  if (!ctx || !half || !e) return nullptr;
  const Bignum factor = SigningFactor(*key, ctx.get());
  if (!factor) return nullptr;

  // `half` owns r and frees it at the next setup, so the result gets a copy. A zero s leads to a
  // new k.
  for (Bignum k; sm2alg_sign_setup(key, ctx.get(), half.get(), &k, e.get());) {
    const BIGNUM* r = ECDSA_SIG_get0_r(half.get());
    Bignum s = ComputeS(key->group.get(), factor.get(), k.get(), r, ctx.get());
    if (!s) return nullptr;
    if (!BN_is_zero(s.get())) return sm2alg_new_signature(Bignum(BN_dup(r)), std::move(s));
  }
  return nullptr;
}

// As s * (1 + d) = k - r * d, the sum s + t * d with t = r + s gives k again, so [s]G + [t]P is
// the point that signing began from. With the numbers of ComputeS, t = 5 and 2 + 5 * 2 = 12 = 5.
int sm2alg_do_verify(Bytes digest, const ECDSA_SIG* signature, const sm2alg_key* key) {
  if (key == nullptr || !key->public_point || signature == nullptr) return kError;
  const EC_GROUP* group = key->group.get();
  const BIGNUM* n = EC_GROUP_get0_order(group);
  const BIGNUM* r = ECDSA_SIG_get0_r(signature);
  const BIGNUM* s = ECDSA_SIG_get0_s(signature);
  if (!DigestFits(digest, group) || !InRange(r, n) || !InRange(s, n)) return kInvalid;

  const BignumContext ctx(BN_CTX_new());
  const Bignum e = ToBignum(digest), t(BN_new()), x(BN_new());
  const EcPoint point(EC_POINT_new(group));
  if (!ctx || !e || !t || !x || !point || !BN_mod_add_quick(t.get(), r, s, n)) return kError;
  // With t = 0 the public key would drop out of the sum below.
  if (BN_is_zero(t.get())) return kInvalid;

  if (!EC_POINT_mul(group, point.get(), s, key->public_point.get(), t.get(), ctx.get()) ||
      !EC_POINT_get_affine_coordinates(group, point.get(), x.get(), nullptr, ctx.get()) ||
      !BN_mod_add(x.get(), x.get(), e.get(), n, ctx.get())) {
    return kError;
  }
  return BN_cmp(x.get(), r) == 0 ? kValid : kInvalid;
}

const SignatureMethod* sm2alg_get_method() { return &sm2alg_method; }

int sm2alg_sign(Bytes digest, MutableBytes der, const sm2alg_key* key) {
  const Sm2Signature signature = sm2alg_get_method()->ecdsa_do_sign(digest, nullptr, nullptr, key);
  return signature ? ToDer(i2d_ECDSA_SIG, signature.get(), der) : 0;
}

// DER that does not parse gives 0, even for a null key, which otherwise gives -1.
int sm2alg_verify(Bytes digest, Bytes der, const sm2alg_key* key) {
  const auto signature = FromDer<Sm2Signature>(d2i_ECDSA_SIG, der);
  return signature ? sm2alg_get_method()->ecdsa_do_verify(digest, signature.get(), key) : kInvalid;
}

int sm2alg_evp_sign(int /*type*/, Bytes digest, MutableBytes der, uint32_t* der_length,
                    const sm2alg_key* key) {
  *der_length = sm2alg_sign(digest, der, key);
  return *der_length != 0;
}

int sm2alg_evp_verify(int /*type*/, Bytes digest, Bytes der, const sm2alg_key* key) {
  return sm2alg_verify(digest, der, key);
}

Sm2Signature sm2alg_new_signature(Bignum r, Bignum s) {
  Sm2Signature signature(ECDSA_SIG_new());
  if (!signature || !SetSignature(signature.get(), std::move(r), std::move(s))) return nullptr;
  return signature;
}

}  // namespace Zemba
