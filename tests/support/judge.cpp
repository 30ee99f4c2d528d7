#include "tests/support/judge.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace test {
namespace {

constexpr size_t kNumberSize = 32;
constexpr size_t kPointSize = 1 + 2 * kNumberSize;
constexpr size_t kHashSize = 32;

void Require(bool done, const std::string& what) {
  if (done) return;
  ERR_clear_error();
  throw std::runtime_error("the judge failed at: " + what);
}

// The reason is taken off the error queue, where tests look for what src/ has left.
bool Accepted(int result) {
  if (result != 1) ERR_clear_error();
  return result == 1;
}

template <typename T, typename Free>
std::unique_ptr<T, Free> Own(T* object, Free free, const std::string& what = "making an object") {
  Require(object != nullptr, what);
  return {object, free};
}

// For digests and ciphers. The default context stays as a host's would be: without legacy ones.
OSSL_LIB_CTX* AllAlgorithms() {
  static const auto library = Own(OSSL_LIB_CTX_new(), OSSL_LIB_CTX_free);
  static const auto usual = Own(OSSL_PROVIDER_load(library.get(), "default"), OSSL_PROVIDER_unload);
  static const auto legacy = Own(OSSL_PROVIDER_load(library.get(), "legacy"), OSSL_PROVIDER_unload);
  return library.get();
}

std::optional<Buffer> RunCipher(const std::string& name, const Buffer& key, const Buffer& iv,
                                const Buffer& data, bool padding, bool encrypt) {
  const auto cipher =
      Own(EVP_CIPHER_fetch(AllAlgorithms(), name.c_str(), nullptr), EVP_CIPHER_free, name);
  Require(std::ssize(key) == EVP_CIPHER_get_key_length(cipher.get()), "the key's length");
  const Buffer full_iv = Join(iv, Buffer(EVP_MAX_IV_LENGTH));
  const auto ctx = Own(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  Require(EVP_CipherInit(ctx.get(), cipher.get(), key.data(), full_iv.data(), encrypt) == 1, name);
  EVP_CIPHER_CTX_set_padding(ctx.get(), padding);

  Buffer out(data.size() + EVP_MAX_BLOCK_LENGTH);
  int body = 0;
  int tail = 0;
  Require(EVP_CipherUpdate(ctx.get(), out.data(), &body, data.data(), std::ssize(data)) == 1, name);
  if (!Accepted(EVP_CipherFinal(ctx.get(), out.data() + body, &tail))) return std::nullopt;
  out.resize(body + tail);
  return out;
}

auto Number(const Buffer& bytes) {
  return Own(BN_bin2bn(bytes.data(), std::ssize(bytes), nullptr), BN_free);
}

// A `width` of 0 is as wide as the number.
Buffer Component(const Key& key, const char* name, size_t width = 0) {
  BIGNUM* found = nullptr;
  EVP_PKEY_get_bn_param(key.Get(), name, &found);
  const auto number = Own(found, BN_free, name);
  Buffer bytes(width != 0 ? width : BN_num_bytes(found));
  BN_bn2binpad(found, bytes.data(), std::ssize(bytes));
  return bytes;
}

EVP_PKEY* KeyFrom(const char* type, OSSL_PARAM_BLD* builder) {
  const auto params = Own(OSSL_PARAM_BLD_to_param(builder), OSSL_PARAM_free);
  const auto ctx = Own(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(ctx.get());
  EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get());
  return key;
}

// Null if libcrypto cannot make a key of them.
EVP_PKEY* RsaPublicKeyFrom(const Buffer& n, const Buffer& e) {
  const auto modulus = Number(n);
  const auto exponent = Number(e);
  const auto builder = Own(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get());
  OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get());
  return KeyFrom("RSA", builder.get());
}

EVP_PKEY* Sm2KeyFrom(const Buffer& point, const BIGNUM* d) {
  const auto builder = Own(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
  OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                   point.size());
  if (d != nullptr) OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, d);
  return KeyFrom("SM2", builder.get());
}

// `padding` and `hash` are for RSA.
auto Start(const Key& key, int (*init)(EVP_PKEY_CTX*), int padding = 0,
           const std::string& hash = "") {
  auto ctx = Own(EVP_PKEY_CTX_new(key.Get(), nullptr), EVP_PKEY_CTX_free);
  Require(init(ctx.get()) == 1, "starting a key operation");
  if (padding != 0) Require(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) == 1, "the padding");
  if (!hash.empty()) {
    const EVP_MD* md = EVP_get_digestbyname(hash.c_str());
    Require(md != nullptr && EVP_PKEY_CTX_set_signature_md(ctx.get(), md) == 1, hash);
  }
  return ctx;
}

std::optional<Buffer> Run(const auto& ctx, decltype(EVP_PKEY_sign)* operation, const Buffer& in) {
  Buffer out(in.size() + 1024);
  size_t size = out.size();
  if (!Accepted(operation(ctx.get(), out.data(), &size, in.data(), in.size()))) return std::nullopt;
  out.resize(size);
  return out;
}

bool Verifies(const auto& ctx, const Buffer& digest, const Buffer& signature) {
  return Accepted(
      EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(), digest.size()));
}

template <typename T>
Buffer ToDer(int (*encode)(const T*, uint8_t**), const T* object) {
  const int size = encode(object, nullptr);
  Require(size > 0, "encoding");
  Buffer der(size);
  uint8_t* end = der.data();
  encode(object, &end);
  return der;
}

Buffer DerElement(int tag, const Buffer& contents) {
  const int constructed = tag == V_ASN1_SEQUENCE;
  Buffer der(ASN1_object_size(constructed, std::ssize(contents), tag) - contents.size());
  uint8_t* end = der.data();
  ASN1_put_object(&end, constructed, std::ssize(contents), tag, V_ASN1_UNIVERSAL);
  return Join(der, contents);
}

Buffer DerInteger(const Buffer& bytes) {
  const auto integer = Own(BN_to_ASN1_INTEGER(Number(bytes).get(), nullptr), ASN1_INTEGER_free);
  return ToDer(i2d_ASN1_INTEGER, integer.get());
}

// The members of a sequence of octet strings and integers, the latter widened to 32 bytes.
std::vector<Buffer> DerMembers(const Buffer& der) {
  const uint8_t* next = der.data();
  const auto sequence = Own(d2i_ASN1_SEQUENCE_ANY(nullptr, &next, std::ssize(der)),
                            [](auto* all) { sk_ASN1_TYPE_pop_free(all, ASN1_TYPE_free); });
  std::vector<Buffer> members;
  for (int i = 0; i < sk_ASN1_TYPE_num(sequence.get()); ++i) {
    const ASN1_TYPE* member = sk_ASN1_TYPE_value(sequence.get(), i);
    const ASN1_STRING* value = member->value.asn1_string;
    const Buffer zeros(member->type == V_ASN1_INTEGER ? kNumberSize - value->length : 0);
    members.push_back(Join(zeros, std::span(value->data, value->length)));
  }
  return members;
}

Buffer DerSignature(const Buffer& signature) {
  Require(signature.size() == 2 * kNumberSize, "the signature's length");
  return DerElement(V_ASN1_SEQUENCE, Join(DerInteger(Slice(signature, 0, kNumberSize)),
                                          DerInteger(Slice(signature, kNumberSize, kNumberSize))));
}

void SetCommonName(X509_NAME* name, const std::string& text) {
  const Buffer bytes = Text(text);
  Require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, bytes.data(), std::ssize(bytes), -1,
                                     0) == 1,
          "the name " + text);
}

}  // namespace

Buffer Digest(const std::string& name, const Buffer& data) {
  Buffer digest(EVP_MAX_MD_SIZE);
  size_t size = 0;
  Require(EVP_Q_digest(AllAlgorithms(), name.c_str(), nullptr, data.data(), data.size(),
                       digest.data(), &size) == 1,
          name);
  digest.resize(size);
  return digest;
}

bool HasDigest(const std::string& name) {
  EVP_MD* md = EVP_MD_fetch(AllAlgorithms(), name.c_str(), nullptr);
  const bool found = Accepted(md != nullptr);
  EVP_MD_free(md);
  return found;
}

Buffer Encrypt(const std::string& name, const Buffer& key, const Buffer& iv, const Buffer& data,
               bool padding) {
  return RunCipher(name, key, iv, data, padding, true).value();
}

std::optional<Buffer> Decrypt(const std::string& name, const Buffer& key, const Buffer& iv,
                              const Buffer& data, bool padding) {
  return RunCipher(name, key, iv, data, padding, false);
}

Key::Key(EVP_PKEY* key) : key_(Own(key, EVP_PKEY_free, "making a key")) {}

Buffer Key::Certificate(uint32_t serial, const std::string& subject) const {
  const auto issuer = Own(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
  const auto owner = Own(X509_new(), X509_free);
  X509* certificate = owner.get();
  X509_set_version(certificate, X509_VERSION_3);
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate), serial);
  SetCommonName(X509_get_issuer_name(certificate), "issuer");
  SetCommonName(X509_get_subject_name(certificate), subject);
  ASN1_TIME_set_string(X509_getm_notBefore(certificate), "200101000000Z");
  ASN1_TIME_set_string(X509_getm_notAfter(certificate), "491231235959Z");
  Require(X509_set_pubkey(certificate, Get()) == 1 &&
              X509_sign(certificate, issuer.get(), EVP_sha256()) > 0,
          "signing a certificate");
  return ToDer(i2d_X509, certificate);
}

Sm2Key Sm2Key::Generate() { return Sm2Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2")); }

Sm2Key Sm2Key::FromPrivate(const Buffer& d) {
  const auto scalar = Number(d);
  const auto group = Own(EC_GROUP_new_by_curve_name(NID_sm2), EC_GROUP_free);
  const auto point = Own(EC_POINT_new(group.get()), EC_POINT_free);
  Buffer encoded(kPointSize);
  Require(EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, nullptr) == 1 &&
              EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED,
                                 encoded.data(), encoded.size(), nullptr) == kPointSize,
          "the public key");
  return Sm2Key(Sm2KeyFrom(encoded, scalar.get()));
}

Sm2Key Sm2Key::FromPublic(const Buffer& xy) {
  return Sm2Key(Sm2KeyFrom(Join(Hex("04"), xy), nullptr));
}

Buffer Sm2Key::D() const { return Component(*this, OSSL_PKEY_PARAM_PRIV_KEY, kNumberSize); }
Buffer Sm2Key::X() const { return Component(*this, OSSL_PKEY_PARAM_EC_PUB_X, kNumberSize); }
Buffer Sm2Key::Y() const { return Component(*this, OSSL_PKEY_PARAM_EC_PUB_Y, kNumberSize); }

Buffer Sm2Key::Sign(const Buffer& digest) const {
  const auto rs = DerMembers(Run(Start(*this, EVP_PKEY_sign_init), EVP_PKEY_sign, digest).value());
  return Join(rs.at(0), rs.at(1));
}

bool Sm2Key::Verify(const Buffer& digest, const Buffer& signature) const {
  return Verifies(Start(*this, EVP_PKEY_verify_init), digest, DerSignature(signature));
}

bool Sm2Key::VerifyMessage(const Buffer& id, const Buffer& message, const Buffer& signature) const {
  const auto key_ctx = Own(EVP_PKEY_CTX_new(Get(), nullptr), EVP_PKEY_CTX_free);
  const auto ctx = Own(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_MD_CTX_set_pkey_ctx(ctx.get(), key_ctx.get());
  Require(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sm3(), nullptr, Get()) == 1 &&
              EVP_PKEY_CTX_set1_id(key_ctx.get(), id.data(), std::ssize(id)) == 1,
          "setting the identity");
  const Buffer der = DerSignature(signature);
  return Accepted(
      EVP_DigestVerify(ctx.get(), der.data(), der.size(), message.data(), message.size()));
}

Buffer Sm2Key::Encrypt(const Buffer& message) const {
  const auto fields =
      DerMembers(Run(Start(*this, EVP_PKEY_encrypt_init), EVP_PKEY_encrypt, message).value());
  return Join(Hex("04"), fields.at(0), fields.at(1), fields.at(3), fields.at(2));
}

std::optional<Buffer> Sm2Key::Decrypt(const Buffer& ciphertext) const {
  if (ciphertext.size() <= kPointSize + kHashSize || ciphertext[0] != 0x04) return std::nullopt;
  const size_t size = ciphertext.size() - kPointSize - kHashSize;
  const Buffer fields =
      Join(DerInteger(Slice(ciphertext, 1, kNumberSize)),
           DerInteger(Slice(ciphertext, 1 + kNumberSize, kNumberSize)),
           DerElement(V_ASN1_OCTET_STRING, Slice(ciphertext, kPointSize + size, kHashSize)),
           DerElement(V_ASN1_OCTET_STRING, Slice(ciphertext, kPointSize, size)));
  return Run(Start(*this, EVP_PKEY_decrypt_init), EVP_PKEY_decrypt,
             DerElement(V_ASN1_SEQUENCE, fields));
}

RsaKey RsaKey::Generate(unsigned bits, uint32_t exponent) {
  const auto ctx = Own(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_BITS, &bits),
                               OSSL_PARAM_construct_uint32(OSSL_PKEY_PARAM_RSA_E, &exponent),
                               OSSL_PARAM_construct_end()};
  Require(EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_params(ctx.get(), params) == 1,
          "the key's size");
  EVP_PKEY* key = nullptr;
  EVP_PKEY_generate(ctx.get(), &key);
  return RsaKey(key);
}

RsaKey RsaKey::FromPublic(const Buffer& n, const Buffer& e) {
  return RsaKey(RsaPublicKeyFrom(n, e));
}

Buffer RsaKey::N() const { return Component(*this, OSSL_PKEY_PARAM_RSA_N); }
Buffer RsaKey::E() const { return Component(*this, OSSL_PKEY_PARAM_RSA_E); }
Buffer RsaKey::D() const { return Component(*this, OSSL_PKEY_PARAM_RSA_D); }
Buffer RsaKey::P() const { return Component(*this, OSSL_PKEY_PARAM_RSA_FACTOR1); }
Buffer RsaKey::Q() const { return Component(*this, OSSL_PKEY_PARAM_RSA_FACTOR2); }
Buffer RsaKey::DP() const { return Component(*this, OSSL_PKEY_PARAM_RSA_EXPONENT1); }
Buffer RsaKey::DQ() const { return Component(*this, OSSL_PKEY_PARAM_RSA_EXPONENT2); }
Buffer RsaKey::QInv() const { return Component(*this, OSSL_PKEY_PARAM_RSA_COEFFICIENT1); }

Buffer RsaKey::PrivateDer() const { return ToDer(i2d_PrivateKey, Get()); }

Buffer RsaKey::Encrypt(const Buffer& message) const {
  const auto ctx = Start(*this, EVP_PKEY_encrypt_init, RSA_PKCS1_PADDING);
  return Run(ctx, EVP_PKEY_encrypt, message).value();
}

std::optional<Buffer> RsaKey::Decrypt(const Buffer& ciphertext) const {
  return Run(Start(*this, EVP_PKEY_decrypt_init, RSA_PKCS1_PADDING), EVP_PKEY_decrypt, ciphertext);
}

Buffer RsaKey::Sign(const std::string& hash, const Buffer& digest) const {
  const auto ctx = Start(*this, EVP_PKEY_sign_init, RSA_PKCS1_PADDING, hash);
  return Run(ctx, EVP_PKEY_sign, digest).value();
}

bool RsaKey::Verify(const std::string& hash, const Buffer& digest, const Buffer& signature) const {
  return Verifies(Start(*this, EVP_PKEY_verify_init, RSA_PKCS1_PADDING, hash), digest, signature);
}

Buffer RsaKey::RawPublic(const Buffer& block) const {
  return Run(Start(*this, EVP_PKEY_encrypt_init, RSA_NO_PADDING), EVP_PKEY_encrypt, block).value();
}

Buffer RsaKey::RawPrivate(const Buffer& block) const {
  return Run(Start(*this, EVP_PKEY_decrypt_init, RSA_NO_PADDING), EVP_PKEY_decrypt, block).value();
}

bool IsSoundRsaPublicKey(const Buffer& n, const Buffer& e, size_t size) {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(RsaPublicKeyFrom(n, e),
                                                                EVP_PKEY_free);
  if (!Accepted(key != nullptr) || EVP_PKEY_get_size(key.get()) != static_cast<int>(size)) {
    return false;
  }
  const auto ctx = Own(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
  return Accepted(EVP_PKEY_public_check(ctx.get()));
}

}  // namespace test
