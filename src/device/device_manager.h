// The tokens that this process has seen. A device name keeps its record and its id for good.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/critical_section.h"
#include "common/win_handle.h"
#include "device/token_device.h"

namespace Zemba {

struct DeviceModuleEntry {
  uint32_t number = 0;
  HMODULE library = nullptr;  // null for the built-in driver
  const TokenDriverFunctionList* functions = nullptr;

  // The names that the module lists; none if it fails.
  std::vector<std::string> Enumerate() const;
};

struct AcceptedDevice {
  uint32_t module_number;
  std::string name;
};

class CDeviceManager {
 public:
  CDeviceManager();

  DevicePtr FindById(uint32_t id);
  DevicePtr FindByName(std::string_view name);

  // Brings the records up to date with what the driver sees, and returns them, newest first.
  std::vector<DevicePtr> Rescan();
  std::vector<DevicePtr> Records();
  DevicePtr Head();
  void DestroyAll();

  // For finding tokens by events in place of rescans (device_modules.cpp). No export gets here.

  // Replaces the built-in driver by a device module from the folder of `beside`.
  bool LoadModules(HMODULE beside);
  void UnloadModules();
  void CloseAndDestroyAll();
  static uint32_t ModuleNumberFromFileName(std::string_view file_name);
  bool FindModuleFunctionList(uint32_t module_number, const TokenDriverFunctionList** list) const;
  std::vector<uint32_t> FindModulesListing(std::string_view name) const;
  bool IsListedByModule(std::string_view name, uint32_t module_number) const;

  // Makes `record` a new one that is in no list. Module number 0 leaves it without a driver.
  void ResetRecord(DevicePtr& record, std::string_view name, uint32_t module_number) const;
  bool UpdateDevice(std::string_view name, uint32_t module_number, uint32_t id, bool present);
  bool MarkAllUnseen(uint32_t state);
  void SweepRemoved(uint32_t state);
  DevicePtr FindByNameLocked(std::string_view name) { return FindByName(name); }
  void MarkScanned();
  bool IsScanned() const { return scanned_; }
  std::vector<AcceptedDevice> EnumerateAccepted(bool (*filter)(const DevicePtr&));

 private:
  void NewDevice(const std::string& name);
  std::vector<DevicePtr> TakeRecords();
  static void Retire(CTokenDevice& device);

  // Taken in this order: rescan_lock_, the mutex of a device, list_lock_.
  CCriticalSection rescan_lock_;
  CCriticalSection list_lock_;
  std::vector<DevicePtr> records_;  // newest first
  uint32_t next_id_ = 1;
  uint32_t state_ = 0;
  std::atomic<bool> scanned_ = false;
  DeviceModuleEntry module_;
};

CDeviceManager& DeviceManager();

// Rescans, and stores the ids of the tokens of an accepted model, as many as `ids` holds. `count`
// is told how many there are; if that is more, the result is kErrFailed.
uint32_t EnumTokenDevices(std::span<uint32_t> ids, uint32_t* count);

uint32_t DeviceIdByName(std::string_view name, uint32_t* id);

// `id` 0 means every device.
uint32_t ClearObjectsLoaded(uint32_t id, uint32_t classes);

}  // namespace Zemba
