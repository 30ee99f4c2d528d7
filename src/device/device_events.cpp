#include "device/device_events.h"

#include <atomic>
#include <optional>
#include <string>

#include "common/text.h"
#include "device/device_manager.h"
#include "device/device_watcher.h"
#include "device/process_table.h"
#include "device/registration_helper.h"

namespace Zemba {
namespace {

CDeviceWatcher watcher;
std::atomic<int32_t> users = 0;

bool PostRemovals(CSharedMemory& table) {
  bool posted = false;
  for (const AppInfoDevice& device : table.Devices()) {
    const std::string name(FieldText(device.name));
    const uint32_t module_number = device.flags & kCodeMask;
    if (device.IsPresent() && !DeviceManager().IsListedByModule(name, module_number)) {
      posted = table.PostDeviceEvent(kEventDeviceRemoved, name, module_number);
    }
  }
  return posted;
}

bool BuildDeviceList(CSharedMemory& table, const EventPayload& event) {
  AppInfoTable& info = table.AppInfo();
  if ((info.flags & AppInfoTable::kDeviceListBuilt) != 0) {
    if (event.kind != kEventListRebuilt) {
      if (!DeviceManager().IsScanned()) DeviceManager().MarkScanned();
      return false;
    }
    info.flags &= ~AppInfoTable::kDeviceListBuilt;
    info.device_count = 0;
    info.devices = {};
  }

  const std::vector<AcceptedDevice> found = DeviceManager().EnumerateAccepted(IsAcceptedTokenModel);
  for (const AcceptedDevice& device : found) {
    table.AddDevice(device.name, device.module_number, nullptr);
  }
  if (found.empty()) return false;
  info.flags |= AppInfoTable::kDeviceListBuilt;
  return table.PostEvent(event, 0);
}

bool Post(CSharedMemory& table, const EventPayload& event) {
  switch (event.kind) {
    case kEventCheckDevices:
      return PostRemovals(table);
    case kEventListBuilt:
    case kEventListRebuilt:
      return BuildDeviceList(table, event);
    default:
      return table.PostEvent(event, 0);
  }
}

std::optional<AppInfoEvent> TakeHandledEvent() {
  const CAppInfoLock lock(ProcessTable(), INFINITE);
  const AppInfoEvent* event = ProcessTable().NextHandledEvent();
  return event != nullptr ? std::optional(*event) : std::nullopt;
}

}  // namespace

uint32_t enabled::LibraryInitialize() {
  if (++users != 1) return kOk;
  LaunchRegistrationHelper();
  DeviceManager().LoadModules(nullptr);
  ProcessTable().AttachAppInfo();
  watcher.Start();
  const EventPayload build_list{.kind = kEventListBuilt};
  enabled::PostDeviceEventCommand(0, &build_list);
  return kOk;
}

uint32_t enabled::LibraryFinalize(bool force) {
  if (force ? users.exchange(0) <= 0 : --users != 0) return kOk;
  watcher.Stop();
  ProcessTable().DetachAppInfo();
  DeviceManager().UnloadModules();
  return kOk;
}

uint32_t enabled::PostDeviceEventCommand(uint32_t /*unused*/, const EventPayload* event) {
  const CAppInfoLock lock(ProcessTable(), INFINITE);
  return Post(ProcessTable(), *event) ? kOk : kErrFailed;
}

uint32_t enabled::GetDeviceEvent(uint32_t flags, EventPayload* event) {
  // A notification may be left over from an event that was read without waiting.
  std::optional<AppInfoEvent> handled = TakeHandledEvent();
  while (!handled && (flags & kDoNotBlock) == 0 && watcher.Wait()) handled = TakeHandledEvent();
  if (!handled) return kErrFailed;

  *event = handled->payload;
  if (event->kind == kEventDeviceArrived || event->kind == kEventDeviceRemoved) {
    DeviceManager().UpdateDevice(FieldText(event->device_name), handled->flags & kCodeMask,
                                 event->value, event->kind == kEventDeviceArrived);
  }
  return kOk;
}

}  // namespace Zemba
