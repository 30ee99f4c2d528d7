// The device manager's side of finding tokens through device modules and events.

#include <shlwapi.h>

#include <algorithm>
#include <array>

#include "common/text.h"
#include "device/device_manager.h"

namespace Zemba {
namespace {

constexpr std::string_view kModulePattern = "ZembaDev??_DOVR.dll";

using GetFunctionList = uint32_t(const TokenDriverFunctionList**);
using Path = std::array<char, MAX_PATH>;

void EndSearch(HANDLE search) { FindClose(search); }

// The full paths of the files in the folder of `beside` whose names are those of device modules.
std::vector<Path> FindModuleFiles(HMODULE beside) {
  Path folder{};
  Path path{};
  const DWORD length = GetModuleFileNameA(beside, folder.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  PathRemoveFileSpecA(folder.data());
  if (!PathCombineA(path.data(), folder.data(), kModulePattern.data())) return {};

  WIN32_FIND_DATAA file;
  HANDLE first = FindFirstFileA(path.data(), &file);
  if (first == INVALID_HANDLE_VALUE) return {};
  const Owned<void, EndSearch> search(first);
  std::vector<Path> paths;
  do {
    if (PathCombineA(path.data(), folder.data(), file.cFileName)) paths.push_back(path);
  } while (FindNextFileA(search.get(), &file));
  return paths;
}

// Events name devices in lower case, whatever the system's listing does.
std::vector<std::string> LowerCaseNames(const DeviceModuleEntry& module) {
  std::vector<std::string> names = module.Enumerate();
  std::ranges::transform(names, names.begin(), StrLower);
  return names;
}

}  // namespace

bool CDeviceManager::LoadModules(HMODULE beside) {
  CloseAndDestroyAll();
  state_ = 0;
  module_ = {};
  const std::vector<Path> files = FindModuleFiles(beside);
  for (const Path& file : files) {
    UniqueModule library(LoadLibraryA(file.data()));
    const auto get_list = FindExport<GetFunctionList>(library.get(), "Zemba_GetFunctionList");
    const TokenDriverFunctionList* functions = nullptr;
    if (get_list != nullptr) get_list(&functions);
    if (functions == nullptr) continue;
    module_ = {ModuleNumberFromFileName(PathFindFileNameA(file.data())), library.release(),
               functions};
    break;
  }
  return !files.empty();
}

void CDeviceManager::UnloadModules() {
  CloseAndDestroyAll();
  if (module_.library == nullptr) return;
  FreeLibrary(module_.library);
  module_ = {};
}

void CDeviceManager::CloseAndDestroyAll() {
  for (const DevicePtr& device : TakeRecords()) {
    device->flags = CTokenDevice::kRemoved;
    const CSharedMemory::ScopedLock lock(device->shared, INFINITE);
    device->driver->CloseDevice(&device->context);
  }
}

uint32_t CDeviceManager::ModuleNumberFromFileName(std::string_view file_name) {
  uint32_t number = 0;
  for (size_t i = 0; i < std::min(file_name.size(), kModulePattern.size()); ++i) {
    if (kModulePattern[i] == '?') number = number * 10 + (file_name[i] - '0');
  }
  return number;
}

bool CDeviceManager::FindModuleFunctionList(uint32_t module_number,
                                            const TokenDriverFunctionList** list) const {
  if (module_.functions == nullptr || module_.number != module_number) return false;
  *list = module_.functions;
  return true;
}

std::vector<uint32_t> CDeviceManager::FindModulesListing(std::string_view name) const {
  if (module_.library == nullptr || !IsListedByModule(name, module_.number)) return {};
  return {module_.number};
}

bool CDeviceManager::IsListedByModule(std::string_view name, uint32_t module_number) const {
  return module_number == module_.number && std::ranges::count(LowerCaseNames(module_), name) != 0;
}

void CDeviceManager::ResetRecord(DevicePtr& record, std::string_view name,
                                 uint32_t module_number) const {
  const TokenDriverFunctionList* driver = nullptr;
  if (module_number != 0) FindModuleFunctionList(module_number, &driver);
  record = std::make_shared<CTokenDevice>(std::string(name), driver);
}

bool CDeviceManager::UpdateDevice(std::string_view name, uint32_t module_number, uint32_t id,
                                  bool present) {
  const TokenDriverFunctionList* driver = nullptr;
  if (!FindModuleFunctionList(module_number, &driver)) return false;

  const CCriticalSectionLock rescan(rescan_lock_);
  const DevicePtr known = FindById(id);
  if (!present) {
    if (known) known->flags = CTokenDevice::kRemoved;
    return true;
  }
  if (known && !known->IsRemoved() && known->name == name && known->driver == driver) {
    known->flags &= ~CTokenDevice::kUnseen;
    return true;
  }

  // The old record is replaced, not changed: another thread may still be using it.
  if (known) Retire(*known);
  const auto device = std::make_shared<CTokenDevice>(std::string(name), driver);
  device->id = id;
  const CCriticalSectionLock list(list_lock_);
  if (const auto place = std::ranges::find(records_, known); place != records_.end()) {
    *place = device;
  } else {
    records_.insert(records_.begin(), device);
  }
  return true;
}

bool CDeviceManager::MarkAllUnseen(uint32_t state) {
  const CCriticalSectionLock lock(rescan_lock_);
  if (state == state_) return false;
  for (const DevicePtr& device : Records()) device->flags |= CTokenDevice::kUnseen;
  return true;
}

void CDeviceManager::SweepRemoved(uint32_t state) {
  constexpr uint32_t kGone = CTokenDevice::kUnseen | CTokenDevice::kRemoved;
  const CCriticalSectionLock lock(rescan_lock_);
  state_ = state;
  for (const DevicePtr& device : Records()) {
    if ((device->flags & kGone) == kGone) Retire(*device);
  }
}

void CDeviceManager::MarkScanned() {
  module_.Enumerate();  // a module chooses its transport when it enumerates
  scanned_ = true;
}

std::vector<AcceptedDevice> CDeviceManager::EnumerateAccepted(bool (*filter)(const DevicePtr&)) {
  std::vector<AcceptedDevice> accepted;
  for (const std::string& name : LowerCaseNames(module_)) {
    if (filter(std::make_shared<CTokenDevice>(name, module_.functions))) {
      accepted.push_back({module_.number, name});
    }
  }
  scanned_ = true;
  return accepted;
}

}  // namespace Zemba
