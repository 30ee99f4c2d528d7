#include "skf/objects/object_repair.h"

#include "skf/objects/object_search.h"
#include "skf/objects/public_value.h"

namespace Zemba {
namespace {

constexpr size_t kMaxKeys = 32;

// Calls `repair(handle, key_number)` for each key on the token whose object has no modulus, which
// includes every SM2 key.
template <typename Repair>
void ForKeysWithoutModulus(uint32_t id, uint32_t object_class, Repair repair) {
  for (const uint32_t key : Cache_FindAllObjects(id, {OfClass(object_class)}, kMaxKeys)) {
    const uint32_t key_number = Cache_ReadNumber(key, ATTR_KEY_NUMBER);
    if (key_number != 0 && !Cache_ReadValue(key, CKA_MODULUS)) repair(key, key_number);
  }
}

}  // namespace

void AddMissingNameLists(uint32_t id) {
  for (const uint32_t key : Cache_FindAllObjects(id, {OfClass(CKO_PUBLIC_KEY)}, kMaxKeys)) {
    const std::optional<SecretBytes> owner = Cache_ReadValue(key, ATTR_OWNER_NAME);
    if (!owner) continue;
    const Template name_list = {OfClass(CKO_DATA), NameListMarker(), {ATTR_OWNER_NAME, *owner}};
    uint32_t handle = 0;
    if (Cache_FindAllObjects(id, name_list, 1).empty()) {
      Cache_CreateDataObject(id, 0, name_list, &handle);
    }
  }
}

void RepairPublicKeys(uint32_t id) {
  ForKeysWithoutModulus(id, CKO_PUBLIC_KEY, [id](uint32_t key, uint32_t key_number) {
    FillPublicValueFromToken(key, id, key_number);
  });
}

void RepairPrivateKeys(uint32_t id) {
  ForKeysWithoutModulus(id, CKO_PRIVATE_KEY, [id](uint32_t key, uint32_t key_number) {
    if (CopyPublicValueFromPublicKey(key, id, key_number) != CKR_OK) {
      FillPublicValueFromToken(key, id, key_number);
    }
  });
}

}  // namespace Zemba
