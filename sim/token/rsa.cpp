// RSA on the token.
#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include "sim/token/key_pair.h"
#include "sim/token/pkey.h"

namespace sim::card {
namespace {

constexpr int kBitsPerTypeUnit = 64;

const std::map<uint8_t, const char*> kParamNames = {
    {kModulus, OSSL_PKEY_PARAM_RSA_N},
    {kExponent, OSSL_PKEY_PARAM_RSA_E},
    {kPrimeP, OSSL_PKEY_PARAM_RSA_FACTOR1},
    {kPrimeQ, OSSL_PKEY_PARAM_RSA_FACTOR2},
    {kCoefficient, OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
    {kExponentP, OSSL_PKEY_PARAM_RSA_EXPONENT1},
    {kExponentQ, OSSL_PKEY_PARAM_RSA_EXPONENT2},
};

Number LessOne(View bytes) {
  Number number = ToNumber(bytes);
  Require(BN_sub_word(number.get(), 1), kInternalError);
  return number;
}

Number Product(const Number& a, const Number& b) {
  const Owned<BN_CTX, BN_CTX_free> ctx(BN_CTX_new());
  Number product(BN_new());
  Require(BN_mul(product.get(), a.get(), b.get(), ctx.get()), kInternalError);
  return product;
}

Number Inverse(View value, const Number& modulus) {
  Number inverse(BN_mod_inverse(nullptr, ToNumber(value).get(), modulus.get(), nullptr));
  Require(inverse != nullptr, kWrongData);
  return inverse;
}

bool Is(View bytes, const Number& number) {
  return BN_cmp(ToNumber(bytes).get(), number.get()) == 0;
}

PkeyContext Load(const KeyPair& key) {
  Require(!key.IsSm2(), kWrongData);
  std::map<const char*, Number> numbers;
  for (const auto& [tag, value] : key.items) {
    Require(kParamNames.contains(tag), kWrongData);
    numbers[kParamNames.at(tag)] = ToNumber(value);
  }
  // The token is never given the private exponent, but libcrypto wants one.
  if (key.HasPrivatePart()) {
    numbers[OSSL_PKEY_PARAM_RSA_D] = Inverse(
        key.Item(kExponent), Product(LessOne(key.Item(kPrimeP)), LessOne(key.Item(kPrimeQ))));
  }
  const ParamBuilder builder(OSSL_PARAM_BLD_new());
  for (const auto& [name, number] : numbers) {
    Require(OSSL_PARAM_BLD_push_BN(builder.get(), name, number.get()), kInternalError);
  }
  return LoadKey("RSA", builder);
}

PkeyContext Begin(decltype(&EVP_PKEY_sign_init) init, const KeyPair& key, Padding padding) {
  PkeyContext ctx = Load(key);
  const int mode = padding == Padding::kNone ? RSA_NO_PADDING : RSA_PKCS1_PADDING;
  Require(init(ctx.get()) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), mode) == 1,
          kInternalError);
  return ctx;
}

}  // namespace

KeyPair GenerateRsa(KeyType type) {
  const Pkey generated(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{type} * kBitsPerTypeUnit));
  Require(generated != nullptr, kInternalError);
  KeyPair key{type};
  for (const auto& [tag, name] : kParamNames) key.items[tag] = KeyNumber(generated, name);
  return key;
}

void CheckRsa(const KeyPair& key) {
  constexpr size_t kPublicItems = 2;
  const View e = key.Item(kExponent);
  Require(key.Item(kModulus).size() * 8 == size_t{key.type} * kBitsPerTypeUnit, kWrongData);
  Require(key.items.size() == (key.HasPrivatePart() ? kParamNames.size() : kPublicItems),
          kWrongData);
  if (!key.HasPrivatePart()) return;

  const Number p = ToNumber(key.Item(kPrimeP));
  const Number q = ToNumber(key.Item(kPrimeQ));
  Require(BN_cmp(p.get(), q.get()) > 0 && Is(key.Item(kModulus), Product(p, q)) &&
              Is(key.Item(kExponentP), Inverse(e, LessOne(key.Item(kPrimeP)))) &&
              Is(key.Item(kExponentQ), Inverse(e, LessOne(key.Item(kPrimeQ)))) &&
              Is(key.Item(kCoefficient), Inverse(key.Item(kPrimeQ), p)),
          kWrongData);
}

Buffer RsaEncrypt(const KeyPair& key, Padding padding, View data) {
  return Apply(EVP_PKEY_encrypt, Begin(EVP_PKEY_encrypt_init, key, padding), data);
}

Buffer RsaDecrypt(const KeyPair& key, Padding padding, View data) {
  const PkeyContext ctx = Begin(EVP_PKEY_decrypt_init, key, padding);
  Require(data.size() == key.Item(kModulus).size(), kWrongLength);
  return Apply(EVP_PKEY_decrypt, ctx, data);
}

Buffer RsaSign(const KeyPair& key, const char* digest, View data) {
  const PkeyContext ctx = Begin(EVP_PKEY_sign_init, key, Padding::kPkcs1);
  if (digest != nullptr) {
    Require(EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_get_digestbyname(digest)) == 1,
            kInternalError);
  }
  return Apply(EVP_PKEY_sign, ctx, data);
}

}  // namespace sim::card
