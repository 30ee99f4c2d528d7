// What RSA and SM2 share of libcrypto's numbers and keys.
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include "sim/token/primitives.h"

namespace sim::card {

using Number = Owned<BIGNUM, BN_free>;
using Pkey = Owned<EVP_PKEY, EVP_PKEY_free>;
using PkeyContext = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using ParamBuilder = Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;

inline Number ToNumber(View bytes) {
  Number number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  Require(number != nullptr, kInternalError);
  return number;
}

// One of the numbers of a key, without leading zeros.
inline Buffer KeyNumber(const Pkey& key, const char* name) {
  BIGNUM* raw = nullptr;
  Require(EVP_PKEY_get_bn_param(key.get(), name, &raw), kInternalError);
  const Number number(raw);
  Buffer bytes(BN_num_bytes(raw));
  BN_bn2bin(raw, bytes.data());
  return bytes;
}

// A context for operations with the key that `builder` describes.
inline PkeyContext LoadKey(const char* algorithm, const ParamBuilder& builder) {
  const Owned<OSSL_PARAM, OSSL_PARAM_free> params(OSSL_PARAM_BLD_to_param(builder.get()));
  const PkeyContext loader(EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr));
  Require(params && loader && EVP_PKEY_fromdata_init(loader.get()) == 1, kInternalError);
  EVP_PKEY* raw = nullptr;
  Require(EVP_PKEY_fromdata(loader.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) == 1, kWrongData);
  const Pkey key(raw);
  PkeyContext ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, raw, nullptr));
  Require(ctx != nullptr, kInternalError);
  return ctx;
}

// `operation` is EVP_PKEY_sign, EVP_PKEY_encrypt or EVP_PKEY_decrypt.
inline Buffer Apply(decltype(&EVP_PKEY_sign) operation, const PkeyContext& ctx, View data) {
  constexpr size_t kMostGrowth = 256;
  Buffer out(data.size() + kMostGrowth);
  size_t size = out.size();
  Require(!data.empty(), kWrongLength);
  Require(operation(ctx.get(), out.data(), &size, data.data(), data.size()) == 1, kWrongData);
  out.resize(size);
  return out;
}

}  // namespace sim::card
