// The public value of a key pair: the modulus of an RSA key, X | Y of an SM2 key.
#pragma once

#include <cstdint>
#include <optional>

#include "common/bytes.h"

namespace Zemba {

struct PublicKey {
  ByteVector value;
  ByteVector exponent;  // RSA only
};

// `key_type` is a CKK_ value. The result is the device layer's.
uint32_t ReadPublicKeyFromToken(uint32_t id, uint32_t key_number, uint32_t key_type,
                                PublicKey* key);

// The attribute in which a key object of this type keeps it.
std::optional<uint32_t> PublicValueType(uint32_t handle);

// Both change only the cache, and return 0 for success.
uint32_t FillPublicValueFromToken(uint32_t handle, uint32_t id, uint32_t key_number);
uint32_t CopyPublicValueFromPublicKey(uint32_t private_key, uint32_t id, uint32_t key_number);

}  // namespace Zemba
