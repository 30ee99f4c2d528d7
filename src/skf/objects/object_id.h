// The implied identifier of a key or a certificate: the SHA-1 digest of its public key. It is
// stored nowhere. These give an empty one for an object that has none.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace Zemba {

ByteVector Cache_ComputeObjectId(uint32_t object_class, uint32_t handle);

// Asks the token if the object lacks its public value.
ByteVector Cache_ComputeKeyId(uint32_t handle);

ByteVector Cache_Sha1(Bytes data);

}  // namespace Zemba
