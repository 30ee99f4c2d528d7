#include "device/device_watcher.h"

#include <array>
#include <exception>
#include <string>

#include "common/text.h"
#include "device/device_guard.h"
#include "device/device_manager.h"
#include "device/process_table.h"

namespace Zemba {
namespace {

constexpr DWORD kStopTimeoutMs = 2000;

// True if `event` was signalled, false if `stop` was or the wait failed.
bool WaitUnlessStopped(const UniqueHandle& event, const UniqueHandle& stop) {
  const std::array<HANDLE, 2> handles = {event.get(), stop.get()};
  return WaitForMultipleObjects(handles.size(), handles.data(), FALSE, INFINITE) == WAIT_OBJECT_0;
}

}  // namespace

bool IsAcceptedTokenModel(const DevicePtr& device) {
  const bool first_use = device->context.info == nullptr;
  CDeviceGuard guard(device);
  if (guard.Device() == nullptr) return false;
  if (first_use || device->Info().size == 0) {
    const bool reachable = guard.Prepare(kRereadTokenInfo) != nullptr;
    guard.CloseTransport();
    if (!reachable) return false;
  }
  return device->IsAcceptedModel();
}

bool CDeviceWatcher::Start() {
  scratch_.reset();
  device_change_ = CreateDeviceChangeEvent();
  notification_.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  stop_.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!device_change_ || !notification_ || !stop_) return false;
  thread_.reset(CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr));
  return thread_ != nullptr;
}

// The events stay until the next start: a waiter, or a thread that is late, may still be on them.
bool CDeviceWatcher::Stop() {
  if (!thread_) return false;
  SetEvent(stop_.get());
  const bool ended = WaitForSingleObject(thread_.get(), kStopTimeoutMs) == WAIT_OBJECT_0;
  thread_.reset();
  if (ended) device_change_.reset();
  return ended;
}

bool CDeviceWatcher::Wait() { return WaitUnlessStopped(notification_, stop_); }

DWORD WINAPI CDeviceWatcher::ThreadMain(void* watcher) {
  auto& self = *static_cast<CDeviceWatcher*>(watcher);
  try {
    while (WaitUnlessStopped(self.device_change_, self.stop_)) self.HandleEvents();
    return 0;
  } catch (const std::exception&) {
    SetEvent(self.stop_.get());
    return 1;
  }
}

// Every process's watcher sees each event. The first to get to it handles it for all.
void CDeviceWatcher::HandleEvents() {
  CSharedMemory& table = ProcessTable();
  const CAppInfoLock lock(table, INFINITE);
  while (AppInfoEvent* event = table.NextEvent()) {
    if ((event->flags & AppInfoEvent::kHandled) == 0) {
      bool changed = true;
      if (event->payload.kind == kEventDeviceArrived) changed = HandleArrival(*event);
      if (event->payload.kind == kEventDeviceRemoved) changed = HandleRemoval(*event);
      if (changed) {
        event->flags |= AppInfoEvent::kChanged;
        table.AppendHandledEvent(*event);
      }
      event->flags |= AppInfoEvent::kHandled;
    }
    if ((event->flags & AppInfoEvent::kChanged) != 0) SetEvent(notification_.get());
  }
}

bool CDeviceWatcher::HandleArrival(AppInfoEvent& event) {
  const std::string name(FieldText(event.payload.device_name));
  for (const uint32_t module_number : DeviceManager().FindModulesListing(name)) {
    DeviceManager().ResetRecord(scratch_, name, module_number);
    if (scratch_->driver == nullptr || !IsAcceptedTokenModel(scratch_)) continue;
    event.SetCode(module_number);
    return ProcessTable().AddDevice(name, module_number, &event.payload.value);
  }
  return false;
}

bool CDeviceWatcher::HandleRemoval(AppInfoEvent& event) {
  const std::string name(FieldText(event.payload.device_name));
  if (scratch_ && scratch_->name == name) scratch_.reset();
  uint32_t module_number = 0;
  if (!ProcessTable().RemoveDevice(name, &module_number, &event.payload.value)) return false;
  event.SetCode(module_number);
  return true;
}

}  // namespace Zemba
