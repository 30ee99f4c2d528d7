// How this layer and the adapters above it hold libcrypto's objects and keep its errors in.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <climits>
#include <memory>

#include "common/bytes.h"
#include "common/owned.h"

namespace Zemba {

using Bignum = Owned<BIGNUM, BN_clear_free>;

// It wipes the numbers that it has lent out.
using BignumContext = Owned<BN_CTX, BN_CTX_free>;

// The host may use the same libcrypto, and would take our errors on its queue for its own.
class ErrorScope {
 public:
  ErrorScope() { ERR_set_mark(); }
  ~ErrorScope() { ERR_pop_to_mark(); }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;
};

// libcrypto counts in int. This leaves room for whatever an operation adds to its input.
inline constexpr size_t kMaxInputSize = INT_MAX - 0xFFFF;

// For bytes whose size has been bounded.
inline int IntSize(Bytes bytes) { return static_cast<int>(bytes.size()); }

// From big-endian bytes. Null on failure, here and below.
inline Bignum ToBignum(Bytes bytes) {
  if (bytes.size() > kMaxInputSize) return nullptr;
  return Bignum(BN_bin2bn(bytes.data(), IntSize(bytes), nullptr));
}

// The same for a number that must take the constant-time paths.
inline Bignum ToSecretBignum(Bytes bytes) {
  Bignum number = ToBignum(bytes);
  if (number) BN_set_flags(number.get(), BN_FLG_CONSTTIME);
  return number;
}

inline Bignum NewSecretBignum() { return ToSecretBignum({}); }

// Writes `number` big-endian, without leading zeros.
inline bool WriteBignum(const BIGNUM* number, MutableBytes out, uint32_t* out_length) {
  if (static_cast<size_t>(BN_num_bytes(number)) > out.size()) return false;
  *out_length = BN_bn2bin(number, out.data());
  return true;
}

inline Bytes ContentsOf(const ASN1_STRING* string) {
  return {ASN1_STRING_get0_data(string), static_cast<size_t>(ASN1_STRING_length(string))};
}

inline bool SetContents(ASN1_STRING* string, Bytes contents) {
  return contents.size() <= kMaxInputSize &&
         ASN1_STRING_set(string, contents.data(), IntSize(contents)) == 1;
}

template <typename Owner, typename T = typename Owner::element_type>
Owner FromDer(T* (*decode)(T**, const uint8_t**, long), Bytes der) {
  if (der.empty() || der.size() > kMaxInputSize) return nullptr;
  const uint8_t* next = der.data();
  return Owner(decode(nullptr, &next, IntSize(der)));
}

// Returns the length of the encoding, or 0 if it does not fit.
template <typename T>
int ToDer(int (*encode)(const T*, uint8_t**), const T* object, MutableBytes out) {
  const int size = encode(object, nullptr);
  if (size <= 0 || static_cast<size_t>(size) > out.size()) return 0;
  uint8_t* next = out.data();
  return std::max(encode(object, &next), 0);
}

}  // namespace Zemba
