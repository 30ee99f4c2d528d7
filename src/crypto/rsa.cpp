// The EVP layer has no private key without its public exponent, and decodes more than PKCS #1.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "crypto/rsa.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "common/secret.h"
#include "crypto/rsa_key.h"

namespace Zemba {
namespace {

static_assert(kRsaPaddingPkcs1 == RSA_PKCS1_PADDING && kRsaPaddingNone == RSA_NO_PADDING &&
              kRsaPaddingOaep == RSA_PKCS1_OAEP_PADDING);

// libcrypto wants a private key to have a public exponent, which without blinding it never uses.
constexpr uint8_t kPlaceholderExponent[] = {0x01, 0x00, 0x01};

// `d` may be null. A number that is zero is missing.
UniqueRsa NewKey(Bignum n, Bignum e, Bignum d) {
  UniqueRsa rsa(RSA_new());
  if (!rsa || !n || !e || BN_is_zero(n.get()) || BN_is_zero(e.get())) return nullptr;
  RSA_set0_key(rsa.get(), n.release(), e.release(), d.release());
  return rsa;
}

int Run(decltype(RSA_public_encrypt)* operation, RSA* rsa, Bytes in, MutableBytes out,
        uint32_t flags) {
  if (rsa == nullptr || in.size() > kMaxInputSize) return -1;
  const uint32_t padding = flags & kRsaPaddingMask;
  SecretBytes result(RSA_size(rsa));
  const int size = operation(IntSize(in), in.data(), result.data(), rsa,
                             static_cast<int>(padding != 0 ? padding : kRsaPaddingNone));
  return size >= 0 && CopyBytes(out, Bytes(result).first(size)) ? size : -1;
}

}  // namespace

int Crypto_RsaPublicOperation(Bytes n, Bytes e, Bytes in, MutableBytes out, uint32_t flags) {
  const ErrorScope errors;
  const UniqueRsa rsa = NewKey(ToBignum(n), ToBignum(e), nullptr);
  return Run((flags & kRsaDecrypt) != 0 ? RSA_public_decrypt : RSA_public_encrypt, rsa.get(), in,
             out, flags);
}

int Crypto_RsaPrivateOperation(Bytes n, Bytes d, Bytes in, MutableBytes out, uint32_t flags) {
  const ErrorScope errors;
  Bignum exponent = ToSecretBignum(d);
  if (!exponent || BN_is_zero(exponent.get())) return -1;
  const UniqueRsa rsa = NewKey(ToBignum(n), ToBignum(kPlaceholderExponent), std::move(exponent));
  // Blinding needs the true public exponent. The exponentiation still takes constant time.
  if (rsa) RSA_blinding_off(rsa.get());
  return Run((flags & kRsaDecrypt) != 0 ? RSA_private_decrypt : RSA_private_encrypt, rsa.get(), in,
             out, flags);
}

int Crypto_RsaPublicKeyFromDer(Bytes der, MutableBytes n, uint32_t* n_length, MutableBytes e,
                               uint32_t* e_length) {
  const ErrorScope errors;
  const auto rsa = FromDer<UniqueRsa>(d2i_RSAPublicKey, der);
  return rsa && WriteBignum(RSA_get0_n(rsa.get()), n, n_length) &&
         WriteBignum(RSA_get0_e(rsa.get()), e, e_length);
}

int Crypto_RsaPublicKeyToDer(Bytes n, Bytes e, MutableBytes out, uint32_t* out_length) {
  const ErrorScope errors;
  const UniqueRsa rsa = NewKey(ToBignum(n), ToBignum(e), nullptr);
  *out_length = rsa ? ToDer(i2d_RSAPublicKey, rsa.get(), out) : 0;
  return *out_length != 0;
}

void FreeRsa(RSA* rsa) { RSA_free(rsa); }

UniqueRsa GenerateRsaKey(uint32_t bits, uint32_t e) {
  UniqueRsa rsa(RSA_new());
  const Bignum exponent(BN_new());
  // No prime suits an even exponent, and the search for one would not end.
  if (bits > OPENSSL_RSA_MAX_MODULUS_BITS || e == 1 || e % 2 == 0) return nullptr;
  if (!rsa || !exponent || !BN_set_word(exponent.get(), e) ||
      RSA_generate_key_ex(rsa.get(), static_cast<int>(bits), exponent.get(), nullptr) != 1) {
    return nullptr;
  }
  return rsa;
}

UniqueRsa DecodeRsaPrivateKey(Bytes der) { return FromDer<UniqueRsa>(d2i_RSAPrivateKey, der); }

const RSA* RsaOf(const EVP_PKEY* key) { return key != nullptr ? EVP_PKEY_get0_RSA(key) : nullptr; }

RsaComponents ComponentsOf(const RSA* rsa) {
  RsaComponents key{};
  RSA_get0_key(rsa, &key.n, &key.e, &key.d);
  // The first two primes of a key that has more are not its factors.
  if (RSA_get_multi_prime_extra_count(rsa) != 0) return key;
  RSA_get0_factors(rsa, &key.p, &key.q);
  RSA_get0_crt_params(rsa, &key.dp, &key.dq, &key.q_inverse);
  return key;
}

}  // namespace Zemba
