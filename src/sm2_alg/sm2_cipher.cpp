#include "sm2_alg/sm2_cipher.h"

#include <openssl/asn1t.h>

#include "common/secret.h"
#include "sm2_alg/sm2_hash.h"

namespace Zemba {

// clang-format off
ASN1_SEQUENCE(SM2_CIPHER) = {
    ASN1_SIMPLE(SM2_CIPHER, x, CBIGNUM),
    ASN1_SIMPLE(SM2_CIPHER, y, CBIGNUM),
    ASN1_SIMPLE(SM2_CIPHER, hash, ASN1_OCTET_STRING),
    ASN1_SIMPLE(SM2_CIPHER, cipherText, ASN1_OCTET_STRING),
} static_ASN1_SEQUENCE_END(SM2_CIPHER);
// clang-format on

IMPLEMENT_ASN1_FUNCTIONS(SM2_CIPHER);

namespace {

// The point (x2, y2) that only the sender and the receiver know.
class SharedPoint {
 public:
  bool Compute(const EC_GROUP* group, const BIGNUM* k, const EC_POINT* point, BN_CTX* ctx) {
    const Bignum x = NewSecretBignum(), y = NewSecretBignum();
    return x && y && sm2alg_multiply(group, k, point, x.get(), y.get(), ctx) &&
           sm2alg_bn2bin_padded(x.get(), X(), kSm2NumberSize) != 0 &&
           sm2alg_bn2bin_padded(y.get(), Y(), kSm2NumberSize) != 0;
  }

  // `in` XOR the key stream. Empty if the stream is all zeros and would hide nothing.
  SecretBytes Mask(Bytes in) const {
    SecretBytes out(in.size());
    sm2alg_kdf(xy_, out);
    uint8_t any_bits = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      any_bits |= out[i];
      out[i] ^= in[i];
    }
    if (any_bits == 0) out.clear();
    return out;
  }

  // C3
  SecretArray<kSm3DigestSize> Hash(Bytes message) {
    SecretArray<kSm3DigestSize> hash;
    sm3alg_hash({X(), message, Y()}, hash);
    return hash;
  }

 private:
  MutableBytes X() { return MutableBytes(xy_).first(kSm2NumberSize); }
  MutableBytes Y() { return MutableBytes(xy_).last(kSm2NumberSize); }

  SecretArray<2 * kSm2NumberSize> xy_;
};

// libcrypto would reduce a coordinate that is too large, giving one ciphertext several forms.
bool IsFieldElement(const EC_GROUP* group, const BIGNUM* value) {
  return BN_ucmp(value, EC_GROUP_get0_field(group)) < 0;
}

// Null unless C1 is a point of the curve, and not one of small order.
EcPoint ReadC1(const SM2_CIPHER& cipher, const EC_GROUP* group, BN_CTX* ctx) {
  EcPoint c1(EC_POINT_new(group));
  if (!c1 || !IsFieldElement(group, cipher.x) || !IsFieldElement(group, cipher.y) ||
      !EC_POINT_set_affine_coordinates(group, c1.get(), cipher.x, cipher.y, ctx)) {
    return nullptr;
  }
  const BIGNUM* cofactor = EC_GROUP_get0_cofactor(group);
  // A multiple at infinity has no coordinates.
  if (!BN_is_one(cofactor) && !sm2alg_multiply(group, cofactor, c1.get(), nullptr, nullptr, ctx)) {
    return nullptr;
  }
  return c1;
}

}  // namespace

Sm2Cipher sm2alg_do_encrypt(Bytes message, const sm2alg_key* key) {
  if (key == nullptr || !key->public_point) return nullptr;
  if (message.empty() || message.size() > kMaxInputSize) return nullptr;
  const EC_GROUP* group = key->group.get();
  const BignumContext ctx(BN_CTX_new());
  Sm2Cipher cipher(SM2_CIPHER_new());
  if (!ctx || !cipher) return nullptr;

  SharedPoint shared;
  SecretBytes c2;
  while (c2.empty()) {
    const Bignum k = sm2alg_random_scalar(group);
    if (!k || !sm2alg_multiply(group, k.get(), nullptr, cipher->x, cipher->y, ctx.get()) ||
        !shared.Compute(group, k.get(), key->public_point.get(), ctx.get())) {
      return nullptr;
    }
    c2 = shared.Mask(message);
  }
  if (!SetContents(cipher->cipherText, c2) || !SetContents(cipher->hash, shared.Hash(message))) {
    return nullptr;
  }
  return cipher;
}

int sm2alg_encrypt(Bytes message, MutableBytes der, const sm2alg_key* key) {
  const Sm2Cipher cipher = sm2alg_do_encrypt(message, key);
  return cipher ? ToDer(i2d_SM2_CIPHER, cipher.get(), der) : 0;
}

int sm2alg_do_decrypt(const SM2_CIPHER* cipher, MutableBytes out, const sm2alg_key* key) {
  if (cipher == nullptr || key == nullptr || !key->private_key) return 0;
  const EC_GROUP* group = key->group.get();
  const Bytes c3 = ContentsOf(cipher->hash);
  const BignumContext ctx(BN_CTX_new());
  if (!ctx || c3.size() != kSm3DigestSize) return 0;

  const EcPoint c1 = ReadC1(*cipher, group, ctx.get());
  SharedPoint shared;
  if (!c1 || !shared.Compute(group, key->private_key.get(), c1.get(), ctx.get())) return 0;

  const SecretBytes message = shared.Mask(ContentsOf(cipher->cipherText));
  if (message.empty() || CRYPTO_memcmp(shared.Hash(message).data(), c3.data(), c3.size()) != 0) {
    return 0;
  }
  return CopyBytes(out, message) ? IntSize(message) : 0;
}

int sm2alg_decrypt(Bytes der, MutableBytes out, const sm2alg_key* key) {
  return sm2alg_do_decrypt(FromDer<Sm2Cipher>(d2i_SM2_CIPHER, der).get(), out, key);
}

}  // namespace Zemba
