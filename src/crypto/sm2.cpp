/*
 * Runs SM2 encryption, decryption, signing, verification and the identity digest on raw big-endian
 * bytes. Each call builds a temporary key from its arguments, hands it to the sm2alg functions and
 * drops it on return, so no state lasts between calls. Failure to build a key is not tested
 * separately: the null key makes the operation itself fail. Results are put together in local
 * storage and copied to the caller only when complete.
 */
#include "crypto/sm2.h"

#include <array>

#include "sm2_alg/sm2_cipher.h"
#include "sm2_alg/sm2_hash.h"
#include "sm2_alg/sm2_signature.h"

namespace Zemba {
namespace {

// The reverse of the other results here: 0 is success, so these names keep the two return values
// of signing apart.
constexpr int kSigned = 0;
constexpr int kNotSigned = 1;

using Key = std::unique_ptr<sm2alg_key>;

bool AreCoordinates(Bytes x, Bytes y) {
  return x.size() == kSm2NumberSize && y.size() == kSm2NumberSize;
}

// These are null on failure, which every operation on a key refuses.

Key PrivateKey(Bytes d) {
  Key key = sm2alg_new_key(kSm2CurveId);
  // A key whose number was refused is dropped here, so callers never see one that is half set.
  return key && sm2alg_set_private_key(key.get(), d) ? std::move(key) : nullptr;
}

Key PublicKey(Bytes encoded_point) {
  Key key = sm2alg_new_key(kSm2CurveId);
  return key && sm2alg_set_public_key(key.get(), encoded_point) ? std::move(key) : nullptr;
}

Key PublicKey(Bytes x, Bytes y) {
  // Each length is checked by itself, because 31 and 33 bytes would also add up to a point of 65
  // bytes, with the boundary in the wrong place.
  if (!AreCoordinates(x, y)) return nullptr;
  ByteVector point = {kSm2UncompressedPoint};
  Append(point, x, y);
  return PublicKey(point);
}

// Two numbers of the curve, side by side.
std::array<uint8_t, 2 * kSm2NumberSize> Pair(const BIGNUM* first, const BIGNUM* second) {
  // Padding keeps the second number at a fixed offset: a first number of 5 becomes 31 zero bytes
  // and 05, and the second still starts at byte 32.
  std::array<uint8_t, 2 * kSm2NumberSize> pair{};
  sm2alg_bn2bin_padded(first, MutableBytes(pair).first(kSm2NumberSize), kSm2NumberSize);
  sm2alg_bn2bin_padded(second, MutableBytes(pair).last(kSm2NumberSize), kSm2NumberSize);
  return pair;
}

}  // namespace

int Crypto_Sm2EncryptWithKey(Bytes x, Bytes y, Bytes message, MutableBytes out,
                             uint32_t* out_length) {
  const ErrorScope errors;
  *out_length = 0;
  const Sm2Cipher cipher = sm2alg_do_encrypt(message, PublicKey(x, y).get());
  if (!cipher) return -1;

  // The parts are 1 + 32 + 32 bytes, the ciphertext and a hash of 32, so a message of 16 bytes
  // gives 113.
  ByteVector raw = {kSm2UncompressedPoint};
  Append(raw, Pair(cipher->x, cipher->y), ContentsOf(cipher->cipherText), ContentsOf(cipher->hash));
  // If `out` is too small, the length is still the 0 set at the start.
  if (!CopyBytes(out, raw)) return -1;
  *out_length = Size32(raw);
  return IntSize(raw);
}

int Crypto_Sm2CipherToDer(Bytes x1, Bytes y1, Bytes c2, Bytes c3, MutableBytes out,
                          uint32_t* out_length) {
  const ErrorScope errors;
  const Sm2Cipher cipher(SM2_CIPHER_new());
  // The chain stops at the first part that fails, and a structure that is only partly filled is
  // never encoded. BN_bin2bn writes into the numbers that `cipher` already owns.
  const bool filled = cipher && AreCoordinates(x1, y1) && c3.size() == kSm3DigestSize &&
                      BN_bin2bn(x1.data(), IntSize(x1), cipher->x) != nullptr &&
                      BN_bin2bn(y1.data(), IntSize(y1), cipher->y) != nullptr &&
                      SetContents(cipher->cipherText, c2) && SetContents(cipher->hash, c3);
  *out_length = filled ? ToDer(i2d_SM2_CIPHER, cipher.get(), out) : 0;
  return 0;
}

int Crypto_Sm2DecryptWithKey(Bytes d, Bytes der, MutableBytes out) {
  const ErrorScope errors;
  return sm2alg_decrypt(der, out, PrivateKey(d).get());
}

// `out` receives the 64 raw bytes, while `der_length` tells the size of another encoding that is
// not written. With r and s of 32 bytes each, that is 70 if both have a clear top bit and 72 if
// both have it set, since DER then adds a zero byte to each.
int Crypto_Sm2SignWithKey(Bytes d, Bytes digest, MutableBytes out, uint32_t* der_length,
                          uint32_t identity) {
  const ErrorScope errors;
  *der_length = 0;
  if (identity != kSm2NoIdentity) return kNotSigned;
  const Sm2Signature signature = sm2alg_do_sign(digest, nullptr, nullptr, PrivateKey(d).get());
  if (!signature ||
      !CopyBytes(out, Pair(ECDSA_SIG_get0_r(signature.get()), ECDSA_SIG_get0_s(signature.get())))) {
    return kNotSigned;
  }
  *der_length = i2d_ECDSA_SIG(signature.get(), nullptr);
  return kSigned;
}

int Crypto_Sm2VerifyWithKey(Bytes x, Bytes y, Bytes digest, Bytes signature, Bytes /*id*/,
                            uint32_t identity) {
  const ErrorScope errors;
  // The size must be settled before the signature is split into its halves.
  if (identity != kSm2NoIdentity || signature.size() != kSm2SignatureSize) return 0;
  const Sm2Signature numbers = sm2alg_new_signature(ToBignum(signature.first(kSm2NumberSize)),
                                                    ToBignum(signature.last(kSm2NumberSize)));
  // Only a positive result counts as valid; zero and anything negative become 0.
  return sm2alg_do_verify(digest, numbers.get(), PublicKey(x, y).get()) > 0;
}

int Crypto_Sm2ComputeZWithKey(Bytes point, Bytes id, MutableBytes out, uint32_t* out_length) {
  const ErrorScope errors;
  // The fixed-size view taken below requires at least this many bytes. On this path `*out_length`
  // is not touched.
  if (out.size() < kSm3DigestSize) return 0;
  *out_length = sm2alg_compute_z(id, out.first<kSm3DigestSize>(), PublicKey(point).get());
  return *out_length != 0;
}

int Crypto_Sm2ComputeZ(Bytes x, Bytes y, Bytes id, MutableBytes out) {
  const ErrorScope errors;
  if (!AreCoordinates(x, y) || out.size() < kSm3DigestSize) return 0;
  // This works from the curve's parameters and the bare coordinates, without making a key, so the
  // point does not pass through sm2alg_set_public_key.
  const EcGroup group = sm2alg_new_group(kSm2CurveId);
  const Bignum xa = ToBignum(x), ya = ToBignum(y);
  return group && xa && ya &&
         sm2alg_compute_z_of(id, out.first<kSm3DigestSize>(), group.get(), xa.get(), ya.get()) != 0;
}

}  // namespace Zemba
