/*
 * Converts RSA key pairs between libcrypto's form and token key blobs, and checks or reorders
 * blobs in place. Keys that are passed in, decoded from DER or generated all end in WriteKey,
 * which starts the blob and puts one number after another into its slot. The way back is
 * BlobNumbers, which loads every component as a number before Crypto_IsConsistentKeyBlob or
 * Crypto_NormalizeKeyBlob does any arithmetic.
 */
#include "crypto/rsa_blob.h"

#include <array>
#include <optional>

#include "common/secret.h"
#include "crypto/key_blob.h"
#include "crypto/rsa_key.h"

namespace Zemba {
namespace {

// WriteKey pairs this list with its own array of numbers by index, so the two must keep the same
// order.
constexpr std::array<KeySlot, kKeyPairSlots - 1> kRsaSlots = {
    kSlotModulus, kSlotPublicExponent, kSlotPrivateExponent, kSlotPrime1,
    kSlotPrime2,  kSlotExponent1,      kSlotExponent2,       kSlotCoefficient};

// A null number is how a missing component shows, so a key with only its public half is refused
// here at d.
bool PutNumber(MutableBytes blob, KeySlot slot, const BIGNUM* number) {
  if (number == nullptr) return false;
  SecretBytes bytes(BN_num_bytes(number));
  BN_bn2bin(number, bytes.data());
  return PutKeyBlobComponent(blob, slot, bytes);
}

// Slots are filled one by one, so a failure midway leaves the earlier components in `blob`.
bool WriteKey(const RSA* rsa, MutableBytes blob) {
  const RsaComponents key = ComponentsOf(rsa);
  const std::array numbers = {key.n, key.e, key.d, key.p, key.q, key.dp, key.dq, key.q_inverse};
  if (!StartKeyBlob(blob, kKeyPairMagic)) return false;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (!PutNumber(blob, kRsaSlots[i], numbers[i])) return false;
  }
  return true;
}

// The numbers of a key pair, by slot.
class BlobNumbers {
 public:
  // Fails unless `blob` is a key pair with every component inside its slot.
  bool Read(Bytes blob) {
    for (const KeySlot slot : kRsaSlots) {
      const std::optional<Bytes> component = KeyBlobComponent(blob, slot);
      // A slot without a component leaves its number null, so the one test below catches that as
      // well as a failed conversion.
      if (component) numbers_[slot] = ToSecretBignum(*component);
      if (!numbers_[slot]) return false;
    }
    return true;
  }

  const BIGNUM* operator[](KeySlot slot) const { return numbers_[slot].get(); }

 private:
  std::array<Bignum, kKeyPairSlots> numbers_;
};

// True when a * b leaves 1 modulo `modulus`; a failed libcrypto call also gives false.
bool AreInverses(const BIGNUM* a, const BIGNUM* b, const BIGNUM* modulus, BN_CTX* ctx) {
  const Bignum product = NewSecretBignum();
  return product && BN_mod_mul(product.get(), a, b, modulus, ctx) && BN_is_one(product.get());
}

// Whether the exponent is d modulo prime - 1, and undoes e there.
bool ExponentSuits(const BlobNumbers& key, KeySlot exponent, KeySlot prime, BN_CTX* ctx) {
  // With p = 11, e = 3 and d = 7, the order is 10, the exponent must be 7 mod 10 = 7, and 3 * 7 =
  // 21 leaves 1.
  const Bignum order = NewSecretBignum(), reduced = NewSecretBignum();
  return order && reduced && BN_sub(order.get(), key[prime], BN_value_one()) &&
         BN_nnmod(reduced.get(), key[kSlotPrivateExponent], order.get(), ctx) &&
         BN_cmp(reduced.get(), key[exponent]) == 0 &&
         AreInverses(key[kSlotPublicExponent], key[exponent], order.get(), ctx);
}

// For slots that are known to be sound.
void SwapComponents(MutableBytes blob, KeySlot a, KeySlot b) {
  // The first component is copied out because the next line overwrites its slot.
  const SecretBytes first = ToSecret(KeyBlobComponent(blob, a).value_or(Bytes()));
  PutKeyBlobComponent(blob, a, KeyBlobComponent(blob, b).value_or(Bytes()));
  PutKeyBlobComponent(blob, b, first);
}

}  // namespace

int Crypto_RsaToKeyBlob(const RSA* rsa, MutableBytes out, uint32_t* out_length) {
  const BIGNUM* n = rsa != nullptr ? ComponentsOf(rsa).n : nullptr;
  if (n == nullptr) return 0;
  const int slot_size = BN_num_bytes(n);
  // Dividing the room avoids a product that could overflow. A 2048-bit modulus needs slots of 256
  // bytes, and so kKeyPairSlots * 256 bytes in all.
  if (out.size() / kKeyPairSlots < static_cast<size_t>(slot_size)) return 0;
  const MutableBytes blob = out.first(kKeyPairSlots * slot_size);
  if (!WriteKey(rsa, blob)) return 0;
  *out_length = Size32(blob);
  return slot_size;
}

int Crypto_DerKeyToBlob(Bytes der, MutableBytes out, uint32_t* out_length) {
  const ErrorScope errors;
  // A failed decoding arrives as a null key, which Crypto_RsaToKeyBlob turns into 0. The
  // comparison reduces the slot length to 1.
  return Crypto_RsaToKeyBlob(DecodeRsaPrivateKey(der).get(), out, out_length) != 0;
}

int Crypto_GenerateRsaKeyBlob(uint32_t bits, uint32_t e, MutableBytes out, uint32_t* out_length) {
  const ErrorScope errors;
  // A key that is too large is refused before the minutes that it would take.
  if (bits / 8 > out.size() / kKeyPairSlots) return 0;
  // The test above rounds down while the slot size rounds up: 1025 bits count as 128 bytes there
  // and 129 here, so the exact check remains with Crypto_RsaToKeyBlob.
  return Crypto_RsaToKeyBlob(GenerateRsaKey(bits, e).get(), out, out_length) != 0;
}

int Crypto_DerKeyToSizedBlob(Bytes der, MutableBytes blob) {
  const ErrorScope errors;
  const UniqueRsa rsa = DecodeRsaPrivateKey(der);
  return rsa && WriteKey(rsa.get(), blob);
}

// Read must succeed before any number is used, since the && chain then has no null operands. For p
// = 11 and q = 3, the modulus must be 33 and the coefficient 4, because 4 * 3 = 12 leaves 1 modulo
// 11.
bool Crypto_IsConsistentKeyBlob(Bytes blob) {
  const ErrorScope errors;
  const BignumContext ctx(BN_CTX_new());
  const Bignum product = NewSecretBignum();
  BlobNumbers key;
  return ctx && product && key.Read(blob) &&
         BN_mul(product.get(), key[kSlotPrime1], key[kSlotPrime2], ctx.get()) &&
         BN_cmp(product.get(), key[kSlotModulus]) == 0 &&
         ExponentSuits(key, kSlotExponent1, kSlotPrime1, ctx.get()) &&
         ExponentSuits(key, kSlotExponent2, kSlotPrime2, ctx.get()) &&
         AreInverses(key[kSlotCoefficient], key[kSlotPrime2], key[kSlotPrime1], ctx.get());
}

int Crypto_NormalizeKeyBlob(MutableBytes blob) {
  const ErrorScope errors;
  BlobNumbers key;
  // Equal primes count as already in order.
  if (!key.Read(blob) || BN_cmp(key[kSlotPrime1], key[kSlotPrime2]) >= 0) return 1;

  // What can fail comes first, so that no blob is left half changed.
  const Bignum coefficient(BN_mod_inverse(nullptr, key[kSlotPrime1], key[kSlotPrime2], nullptr));
  if (!PutNumber(blob, kSlotCoefficient, coefficient.get())) return 1;
  // Primes and exponents must move together, as each exponent belongs to its prime. From p = 3 and
  // q = 11 the new coefficient is 4, the inverse of 3 modulo 11, which fits once 11 is p. The
  // modulus, e and d do not depend on the order.
  SwapComponents(blob, kSlotPrime1, kSlotPrime2);
  SwapComponents(blob, kSlotExponent1, kSlotExponent2);
  return 1;
}

}  // namespace Zemba
