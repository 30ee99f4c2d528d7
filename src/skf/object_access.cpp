// Keeping the object cache in step with the token, and reading from it.

#include <algorithm>

#include "device/device_guard.h"
#include "device/device_manager.h"
#include "device/dispatcher.h"
#include "device/file_commands.h"
#include "skf/blobs.h"
#include "skf/objects/object_id.h"
#include "skf/objects/object_repair.h"
#include "skf/skf_impl.h"

namespace Zemba {
namespace {

// Enough for any token but one whose every block is full.
constexpr size_t kUsualStreamSize = 65536;

uint32_t ReadAllFiles(uint32_t id, uint32_t classes, SecretBytes* stream) {
  uint32_t total = 0;
  stream->resize(kUsualStreamSize);
  uint32_t rc = Dev_ReadFiles(id, classes, *stream, &total);
  if (total > stream->size()) {
    stream->resize(total);
    rc = Dev_ReadFiles(id, classes, *stream, &total);
  }
  stream->resize(rc == kOk ? total : 0);
  return rc;
}

ByteVector ValueOf(uint32_t object, uint32_t type) {
  const SecretBytes value = Cache_ReadValue(object, type).value_or(SecretBytes());
  return {value.begin(), value.end()};
}

}  // namespace

uint32_t CSKFImpl::GetChangedClasses(uint32_t id, uint32_t* classes) {
  return Dev_Command(id, DeviceCommand::QueryChangedClasses, classes);
}

ULONG CSKFImpl::SyncObjectCache(uint32_t id) {
  const CDeviceGuard hold(id);
  uint32_t classes = 0;
  // After a failure the cache must stay: the device layer may still count it as loaded.
  if (!hold.Device() || GetChangedClasses(id, &classes) != kOk) return SAR_FAIL;
  if (classes == 0) return SAR_OK;

  Cache_PurgeTokenObjects(id, classes);
  if ((classes & kPublicFile) != 0) Cache_DestroySessionObjects(id, 0);
  SecretBytes stream;
  if (ReadAllFiles(id, classes | kMarkLoaded, &stream) != kOk) return SAR_FAIL;
  const uint32_t loaded = Cache_LoadObjects(id, stream);
  if (loaded == CKR_HOST_MEMORY) ClearObjectsLoaded(id, kPrivateFile | kPublicFile);

  if ((classes & kPublicFile) != 0) {
    AddMissingNameLists(id);
    RepairPublicKeys(id);
  }
  if ((classes & kPrivateFile) != 0) RepairPrivateKeys(id);
  return loaded == CKR_OK ? SAR_OK : SAR_FAIL;
}

ULONG CSKFImpl::FindObjects(uint32_t id, const Template& wanted, ObjectHandles* found) {
  if (const ULONG rc = SyncObjectCache(id); rc != SAR_OK) return rc;
  *found = Cache_FindAllObjects(id, wanted, kMaxFoundObjects);
  return SAR_OK;
}

// CKA_ID is answered with the implied identifier, not with what is stored.
uint32_t CSKFImpl::GetAttributes(uint32_t object, std::span<AttributeBuffer> items) {
  uint32_t result = Cache_ObjectExists(object);
  if (result != CKR_OK || std::ranges::count(items, CKA_ID, &AttributeBuffer::type) == 0) {
    return Cache_GetAttributeValue(object, items);
  }
  const ByteVector id = Cache_ComputeObjectId(Cache_ReadNumber(object, CKA_CLASS), object);
  for (AttributeBuffer& item : items) {
    if (item.type != CKA_ID) {
      Cache_GetAttributeValue(object, {&item, 1});
      continue;
    }
    if (item.value != nullptr && !CopyBytes({item.value, item.length}, id)) {
      result = CKR_BUFFER_TOO_SMALL;
    }
    item.length = Size32(id);
  }
  return result;
}

uint32_t CSKFImpl::SetAttributes(uint32_t object, const Template& items) {
  return Cache_SetAttributeValue(object, items);
}

ULONG CSKFImpl::ReadContainerPublicKey(uint32_t id, std::string_view name, KeyUsage usage,
                                       KeyPair* key) {
  ObjectHandles found;
  const ULONG rc =
      FindObjects(id, {OfClass(CKO_PUBLIC_KEY), OfUsage(usage), OwnedBy(name)}, &found);
  *key = {};
  if (found.size() == 1 && Cache_IsDamaged(found.front())) return SAR_FAIL;
  if (found.size() != 1) return rc;

  const uint32_t number = LowByte(Cache_ReadNumber(found.front(), ATTR_KEY_NUMBER));
  const ByteVector modulus = ValueOf(found.front(), CKA_MODULUS);
  const ByteVector point = ValueOf(found.front(), CKA_EC_POINT);
  if (modulus.size() * 8 == 512 || IsRsaKeySize(modulus.size() * 8)) {
    *key = {CONTAINER_TYPE_RSA, number, modulus};
  } else if (point.size() == 2 * kSm2NumberSize) {
    *key = {CONTAINER_TYPE_ECC, number, point};
  }
  return SAR_OK;
}

ULONG CSKFImpl::ReadContainerCert(uint32_t id, std::string_view name, KeyUsage usage,
                                  ByteVector* certificate) {
  ObjectHandles found;
  const ULONG rc =
      FindObjects(id, {OfClass(CKO_CERTIFICATE), OfUsage(usage), OwnedBy(name)}, &found);
  *certificate = found.size() == 1 ? ValueOf(found.front(), CKA_VALUE) : ByteVector();
  return found.size() == 1 && Cache_IsDamaged(found.front()) ? SAR_FAIL : rc;
}

}  // namespace Zemba
