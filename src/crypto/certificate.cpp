#include "crypto/certificate.h"

#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include "crypto/key_blob.h"
#include "crypto/methods.h"
#include "crypto/rsa_blob.h"
#include "crypto/rsa_key.h"
#include "sm2_alg/sm2_sizes.h"

namespace Zemba {
namespace {

void FreeChain(STACK_OF(X509) * chain) { sk_X509_pop_free(chain, X509_free); }

using Certificate = Owned<X509, X509_free>;

struct Pkcs12Contents {
  Owned<EVP_PKEY, EVP_PKEY_free> key;
  Certificate certificate;
  Owned<STACK_OF(X509), FreeChain> chain;
};

// Empty on failure, here and below.
Pkcs12Contents Open(Bytes file, const char* password, OSSL_LIB_CTX* library) {
  if (file.empty() || file.size() > kMaxInputSize) return {};
  // Decoding into an object is how a file gets its library context. A failure frees the object.
  PKCS12* decoded = PKCS12_init_ex(NID_pkcs7_data, library, nullptr);
  const uint8_t* next = file.data();
  const bool is_pkcs12 = decoded != nullptr && d2i_PKCS12(&decoded, &next, IntSize(file));
  const Owned<PKCS12, PKCS12_free> owner(decoded);

  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* chain = nullptr;
  if (is_pkcs12) PKCS12_parse(decoded, password, &key, &certificate, &chain);
  Pkcs12Contents contents;
  contents.key.reset(key);
  contents.certificate.reset(certificate);
  contents.chain.reset(chain);
  return contents;
}

ByteVector Encode(const X509* certificate) {
  ByteVector der(std::max(i2d_X509(certificate, nullptr), 0));
  der.resize(ToDer(i2d_X509, certificate, der));
  return der;
}

SecretBytes Encode(const RSA* rsa, bool as_capi_blob, uint32_t usage) {
  // The token key blob is the larger of the two.
  SecretBytes blob(kKeyPairSlots * BN_num_bytes(ComponentsOf(rsa).n));
  uint32_t length = 0;
  const int written = as_capi_blob ? Crypto_RsaToCapiPrivateBlob(rsa, usage, blob, &length)
                                   : Crypto_RsaToKeyBlob(rsa, blob, &length);
  blob.resize(written != 0 ? length : 0);
  return blob;
}

// A certificate without the extension reads as allowing everything.
uint32_t UsageOf(X509* certificate) {
  const bool enciphers = (X509_get_key_usage(certificate) & KU_KEY_ENCIPHERMENT) != 0;
  return enciphers ? kKeyUsageExchange : kKeyUsageSignature;
}

}  // namespace

int Crypto_GetCertPublicKey(Bytes der, MutableBytes out, uint32_t* out_length) {
  const ErrorScope errors;
  const auto certificate = FromDer<Certificate>(d2i_X509, der);
  if (!certificate) return 0;

  const Bytes key = ContentsOf(X509_get0_pubkey_bitstr(certificate.get()));
  if (key.size() == kSm2EncodedPointSize) {
    const Bytes coordinates = key.subspan(1);
    if (!CopyBytes(out, coordinates)) return 0;
    *out_length = Size32(coordinates);
    return 1;
  }
  const RSA* rsa = RsaOf(X509_get0_pubkey(certificate.get()));
  return rsa != nullptr && WriteBignum(ComponentsOf(rsa).n, out, out_length);
}

int Crypto_ImportPkcs12(Pkcs12Import* record) {
  const ErrorScope errors;
  *record = {record->file, record->password, record->as_capi_blob};
  // Many files are still under RC2.
  const PrivateLibrary library;
  const Pkcs12Contents contents = Open(record->file, record->password, library.Get());
  if (!contents.key || !contents.certificate) return 0;

  record->is_ec_key =
      EVP_PKEY_is_a(contents.key.get(), "EC") || EVP_PKEY_is_a(contents.key.get(), "SM2");
  if (const RSA* rsa = RsaOf(contents.key.get())) {
    record->usage = UsageOf(contents.certificate.get());
    record->rsa_key = Encode(rsa, record->as_capi_blob, record->usage);
    if (record->rsa_key.empty()) return 0;
  }
  for (int i = 0; i < sk_X509_num(contents.chain.get()); ++i) {
    record->chain.push_back(Encode(sk_X509_value(contents.chain.get(), i)));
    if (record->chain.back().empty()) return 0;
  }
  record->certificate = Encode(contents.certificate.get());
  return !record->certificate.empty();
}

}  // namespace Zemba
