// A container has no file of its own: it is the objects that carry its name.

#include <algorithm>
#include <string>
#include <vector>

#include "common/text.h"
#include "device/device_guard.h"
#include "skf/host_buffers.h"
#include "skf/skf_impl.h"

namespace Zemba {
namespace {

constexpr size_t kMaxNewNameLength = 64;
constexpr size_t kMaxNameLength = 259;
constexpr size_t kNominalListSize = 1000;

bool IsKeyOrCertificate(uint32_t object) { return Cache_ReadNumber(object, CKA_CLASS) != CKO_DATA; }
bool IsFile(uint32_t object) { return Cache_ReadNumber(object, ATTR_USAGE) == kUsageFile; }

std::optional<std::string> ListContainers(CSKFImpl& skf, uint32_t id) {
  const CDeviceGuard hold(id);
  ObjectHandles name_lists;
  if (!hold.Device() ||
      skf.FindObjects(id, {OfClass(CKO_DATA), NameListMarker()}, &name_lists) != SAR_OK) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (const uint32_t name_list : name_lists) {
    const std::string name = Cache_ReadOwnerName(name_list);
    const ObjectHandles owned = Cache_FindAllObjects(id, {OwnedBy(name)}, kMaxFoundObjects);
    if (std::ranges::count(names, name) == 0 && std::ranges::any_of(owned, IsKeyOrCertificate)) {
      names.push_back(name);
    }
  }
  return JoinMultiString(names);
}

// Succeeds if the token could be read and the container has a key.
bool ReadContainer(CSKFImpl& skf, ContainerRecord& container) {
  const uint32_t id = container.DeviceId();
  const CDeviceGuard hold(id);
  if (!hold.Device()) return false;
  bool has_key = false;
  for (const KeyUsage usage : {kUsageEncryption, kUsageSignature}) {
    KeyPair key;
    if (skf.ReadContainerPublicKey(id, container.Name(), usage, &key) != SAR_OK) return false;
    if (!key.Exists()) continue;
    key.content_stamp = hold.Device()->Area().content_stamp;
    if (skf.ReadContainerCert(id, container.Name(), usage, &key.certificate) != SAR_OK) {
      return false;
    }
    container.SetKey(usage, std::move(key));
    has_key = true;
  }
  return has_key;
}

}  // namespace

ULONG CSKFImpl::_SKF_CreateContainer(HAPPLICATION application, const char* name,
                                     HCONTAINER* container) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ApplicationRecord>(application);
  if (!record || container == nullptr) return SAR_INVALIDHANDLEERR;
  if (!HostText(name, kMaxNewNameLength)) return SAR_INVALIDPARAMERR;
  *container = NewHandle(std::make_shared<ContainerRecord>(name, record));
  return SAR_OK;
}

ULONG CSKFImpl::_SKF_OpenContainer(HAPPLICATION application, const char* name,
                                   HCONTAINER* container) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ApplicationRecord>(application);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (!HostText(name, kMaxNameLength) || container == nullptr) return SAR_INVALIDPARAMERR;
  const auto opened = std::make_shared<ContainerRecord>(name, record);
  *container = NewHandle(opened);
  if (ReadContainer(*this, *opened)) return SAR_OK;
  // Some hosts use the handle of a failed open, and most never close it.
  record->RetireContainer(*container);
  return SAR_FAIL;
}

ULONG CSKFImpl::_SKF_CloseContainer(HCONTAINER container) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ContainerRecord>(container);
  if (!record) return SAR_INVALIDPARAMERR;
  record->Application().RetireContainer(container);
  return SAR_OK;
}

ULONG CSKFImpl::_SKF_EnumContainer(HAPPLICATION application, char* names, ULONG* size) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ApplicationRecord>(application);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (size == nullptr) return SAR_INVALIDPARAMERR;
  const std::optional<std::string> list = ListContainers(*this, record->DeviceId());
  if (names == nullptr || *size == 0) {
    *size = static_cast<ULONG>(std::max(kNominalListSize, list ? list->size() : 0));
    return SAR_OK;
  }
  if (!list) return SAR_FAIL;
  if (*size >= list->size()) std::fill_n(names, *size, '\0');
  return Deliver(AsBytes(*list), names, size);
}

ULONG CSKFImpl::_SKF_DeleteContainer(HAPPLICATION application, const char* name) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ApplicationRecord>(application);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (!HostText(name, kMaxNameLength)) return SAR_INVALIDPARAMERR;
  const uint32_t id = record->DeviceId();
  const CDeviceGuard hold(id);
  ObjectHandles objects;
  if (!hold.Device() || FindObjects(id, {OwnedBy(name)}, &objects) != SAR_OK) return SAR_FAIL;
  // Asked after the search, this also proves that the search has seen the private keys.
  if (!_GetPinStatus(id)) return SAR_USER_NOT_LOGGED_IN;
  std::erase_if(objects, IsFile);
  return DeleteContainerObjects(id, objects);
}

ULONG CSKFImpl::_SKF_GetContainerType(HCONTAINER container, ULONG* type) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ContainerRecord>(container);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (type == nullptr) return SAR_INVALIDPARAMERR;
  *type = record->Key(record->MainUsage()).type;
  return SAR_OK;
}

}  // namespace Zemba
