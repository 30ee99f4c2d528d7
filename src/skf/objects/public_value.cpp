#include "skf/objects/public_value.h"

#include <array>

#include "crypto/key_blob.h"
#include "device/key_commands.h"
#include "skf/objects/object_search.h"
#include "sm2_alg/sm2_sizes.h"

namespace Zemba {
namespace {

constexpr size_t kPointSize = 2 * kSm2NumberSize;

}  // namespace

uint32_t ReadPublicKeyFromToken(uint32_t id, uint32_t key_number, uint32_t key_type,
                                PublicKey* key) {
  std::array<uint8_t, kPublicKeyBlobSize> blob{};
  uint32_t length = Size32(blob);
  const uint32_t flags = kKeyPublicPart | (key_type == CKK_EC ? kKeySm2 : 0);
  if (const uint32_t rc = Dev_ExportKey(id, key_number, flags, blob.data(), &length); rc != kOk) {
    return rc;
  }

  Bytes value = KeyBlobComponent(blob, kSlotModulus).value_or(Bytes());
  if (KeyBlobMagic(blob) != kPublicKeyMagic || value.empty()) return kErrInconsistent;
  if (key_type == CKK_EC) {
    // The point follows its format byte, which the length may or may not count.
    if (value.size() != kPointSize && value.size() != 1 + kPointSize) return kErrInconsistent;
    value = Bytes(blob).subspan(kSlotSm2Point * kKeySlotSize + 1, kPointSize);
  }
  const Bytes exponent = KeyBlobComponent(blob, kSlotPublicExponent).value_or(Bytes());
  *key = {{value.begin(), value.end()}, {exponent.begin(), exponent.end()}};
  return kOk;
}

std::optional<uint32_t> PublicValueType(uint32_t handle) {
  const uint32_t key_type = Cache_ReadNumber(handle, CKA_KEY_TYPE);
  if (key_type == CKK_RSA) return CKA_MODULUS;
  if (key_type == CKK_EC) return CKA_EC_POINT;
  return std::nullopt;
}

uint32_t FillPublicValueFromToken(uint32_t handle, uint32_t id, uint32_t key_number) {
  const std::optional<uint32_t> type = PublicValueType(handle);
  if (!type) return CKR_OK;
  PublicKey key;
  const uint32_t rc =
      ReadPublicKeyFromToken(id, key_number, Cache_ReadNumber(handle, CKA_KEY_TYPE), &key);
  return rc != kOk ? rc : Cache_SetAttributeValue(handle, {BytesAttribute(*type, key.value)});
}

uint32_t CopyPublicValueFromPublicKey(uint32_t private_key, uint32_t id, uint32_t key_number) {
  const std::optional<uint32_t> type = PublicValueType(private_key);
  if (!type) return CKR_OK;
  const ObjectHandles found = Cache_FindAllObjects(
      id, {OfClass(CKO_PUBLIC_KEY), ByteAttribute(ATTR_KEY_NUMBER, key_number)}, 1);
  if (found.empty()) return CKR_OBJECT_HANDLE_INVALID;
  const std::optional<SecretBytes> value = Cache_ReadValue(found.front(), *type);
  return value ? Cache_SetAttributeValue(private_key, {{*type, *value}})
               : CKR_ATTRIBUTE_TYPE_INVALID;
}

}  // namespace Zemba
