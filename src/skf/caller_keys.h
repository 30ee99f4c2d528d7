// Software operations with keys that the host brings.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "crypto/rsa.h"
#include "zemba/skf.h"

namespace Zemba {

using RsaOperation = decltype(&Crypto_RsaPublicOperation);

// Gives the host a block as long as the modulus, or that size.
ULONG DeliverRsaResult(RsaOperation operation, Bytes modulus, Bytes exponent, Bytes in,
                       uint32_t flags, BYTE* out, ULONG* out_length);

ULONG EncryptWithSm2(const ECCPUBLICKEYBLOB& key, Bytes message, ECCCIPHERBLOB* out);

}  // namespace Zemba
