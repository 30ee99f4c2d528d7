#include "device/device_manager.h"

#include <algorithm>
#include <utility>

#include "common/results.h"
#include "common/text.h"
#include "device/device_guard.h"

namespace Zemba {
namespace {

constexpr uint32_t kBuiltInModuleNumber = 64;

CDeviceManager device_manager;

// Another thread or process may hold the token for a minute, over a PIN entry or an RSA key
// generation. Only a token whose information no process has read is waited for.
bool IsAcceptedToken(const DevicePtr& device) {
  if (device->IsRemoved()) return false;
  if (const std::optional<ModelNumber> model = device->shared.RecordedModel()) {
    return CTokenDevice::IsAcceptedModel(*model);
  }
  CDeviceGuard guard(device);
  if (guard.Device() == nullptr) return false;
  if (device->Info().size == 0 && !guard.Prepare(0)) guard.CloseTransport();
  return device->IsAcceptedModel();
}

}  // namespace

CDeviceManager& DeviceManager() { return device_manager; }

std::vector<std::string> DeviceModuleEntry::Enumerate() const {
  std::vector<char> names(kDeviceListSize);
  if (functions == nullptr || functions->EnumDevices(names.data(), kDeviceListSize) != kOk) {
    return {};
  }
  return SplitMultiString(names);
}

CDeviceManager::CDeviceManager() : module_{.number = kBuiltInModuleNumber} {
  GetTokenDriverFunctionList(&module_.functions);
}

DevicePtr CDeviceManager::FindById(uint32_t id) {
  const CCriticalSectionLock lock(list_lock_);
  const auto found = std::ranges::find(records_, id, &CTokenDevice::id);
  return found == records_.end() ? nullptr : *found;
}

DevicePtr CDeviceManager::FindByName(std::string_view name) {
  const CCriticalSectionLock lock(list_lock_);
  const auto found = std::ranges::find(records_, name, &CTokenDevice::name);
  return found == records_.end() ? nullptr : *found;
}

std::vector<DevicePtr> CDeviceManager::Rescan() {
  const CCriticalSectionLock lock(rescan_lock_);
  const std::vector<std::string> names = module_.Enumerate();
  for (const std::string& name : names) {
    if (!FindByName(name)) NewDevice(name);
  }

  std::vector<DevicePtr> records = Records();
  for (const DevicePtr& device : records) {
    if (std::ranges::find(names, device->name) != names.end()) {
      device->flags &= ~(CTokenDevice::kRemoved | CTokenDevice::kUnseen);
    } else if (!device->IsRemoved()) {
      Retire(*device);
    }
  }
  return records;
}

std::vector<DevicePtr> CDeviceManager::Records() {
  const CCriticalSectionLock lock(list_lock_);
  return records_;
}

DevicePtr CDeviceManager::Head() {
  const CCriticalSectionLock lock(list_lock_);
  return records_.empty() ? nullptr : records_.front();
}

void CDeviceManager::DestroyAll() {
  for (const DevicePtr& device : TakeRecords()) Retire(*device);
}

void CDeviceManager::NewDevice(const std::string& name) {
  const auto device = std::make_shared<CTokenDevice>(name, module_.functions);
  device->AttachArea();

  const CCriticalSectionLock lock(list_lock_);
  device->id = next_id_++;
  records_.insert(records_.begin(), device);
}

std::vector<DevicePtr> CDeviceManager::TakeRecords() {
  const CCriticalSectionLock lock(list_lock_);
  return std::exchange(records_, {});
}

// The holder of a token that has gone may be inside a PIN entry that has not noticed it, and a
// listing must not wait for that.
void CDeviceManager::Retire(CTokenDevice& device) {
  device.flags = CTokenDevice::kRemoved;
  device.EndLogin();
  const CSharedMemory::ScopedLock lock(device.shared, 0);
  if (lock.Held()) {
    device.ForgetToken();
  } else {
    device.forget_when_held = true;
  }
}

uint32_t EnumTokenDevices(std::span<uint32_t> ids, uint32_t* count) {
  *count = 0;
  for (const DevicePtr& device : DeviceManager().Rescan()) {
    if (!IsAcceptedToken(device)) continue;
    if (*count < ids.size()) ids[*count] = device->id;
    ++*count;
  }
  return *count <= ids.size() ? kOk : kErrFailed;
}

uint32_t DeviceIdByName(std::string_view name, uint32_t* id) {
  const DevicePtr device = DeviceManager().FindByNameLocked(name);
  if (!device) return kErrNoDevice;
  *id = device->id;
  return kOk;
}

uint32_t ClearObjectsLoaded(uint32_t id, uint32_t classes) {
  for (const DevicePtr& device : DeviceManager().Records()) {
    if (id == 0 || device->id == id) device->flags &= ~CTokenDevice::LoadedFlags(classes);
  }
  return kOk;
}

}  // namespace Zemba
