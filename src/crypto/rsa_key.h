// libcrypto's RSA keys, for the files of this layer. Its functions on them are all deprecated, and
// are called in rsa.cpp alone.
#pragma once

#include <openssl/types.h>

#include "common/bytes.h"
#include "sm2_alg/libcrypto.h"

namespace Zemba {

void FreeRsa(RSA* rsa);
using UniqueRsa = Owned<RSA, FreeRsa>;

// Null on failure.
UniqueRsa GenerateRsaKey(uint32_t bits, uint32_t e);
UniqueRsa DecodeRsaPrivateKey(Bytes der);

// Null for no key, or a key of another kind.
const RSA* RsaOf(const EVP_PKEY* key);

// Null where the key has none.
struct RsaComponents {
  const BIGNUM *n, *e, *d, *p, *q, *dp, *dq, *q_inverse;
};
RsaComponents ComponentsOf(const RSA* rsa);

}  // namespace Zemba
