#include "device/process_table.h"

#include <string>

#include "common/text.h"
#include "device/shared_security.h"

namespace Zemba {
namespace {

constexpr std::string_view kAreaName = "AppInfo_DOVR";
constexpr uint32_t kSlots = AppInfoTable::kSlots;

CSharedMemory process_table;

std::string EventName(uint32_t process_id) {
  return "Global\\Zeka_DeviceChange_Evt_Pid" + std::to_string(process_id);
}

CSharedMemory& WithMutex(CSharedMemory& table) {
  table.FindAppInfoMutex();
  return table;
}

template <typename T>
std::span<T> UsedSlots(std::array<T, kSlots>& slots, const uint32_t& count) {
  return AtMost(std::span<T>(slots), Snapshot(count));
}

template <typename T>
uint32_t SlotNumber(const std::array<T, kSlots>& slots, const T& slot) {
  return static_cast<uint32_t>(&slot - slots.data()) + 1;
}

template <typename Slots, typename Predicate>
auto* FirstSlot(Slots&& slots, Predicate predicate) {
  const auto found = std::find_if(slots.begin(), slots.end(), predicate);
  return found == slots.end() ? nullptr : &*found;
}

auto IsProcess(uint32_t id) {
  return [id](uint32_t slot) { return slot == id; };
}

auto IsPresentDevice(std::string_view name) {
  return [name](const AppInfoDevice& slot) {
    return slot.IsPresent() && FieldText(slot.name) == name;
  };
}

// The entry at `index`, which then moves on around the ring.
AppInfoEvent& Step(AppInfoTable::Ring& ring, uint32_t& index) {
  const uint32_t at = Snapshot(index) % kSlots;
  index = (at + 1) % kSlots;
  return ring[at];
}

AppInfoEvent* ReadRing(AppInfoTable::Ring& ring, uint32_t& reader, uint32_t writer) {
  return reader % kSlots == writer % kSlots ? nullptr : &Step(ring, reader);
}

}  // namespace

CSharedMemory& ProcessTable() { return process_table; }

CAppInfoLock::CAppInfoLock(CSharedMemory& table, uint32_t milliseconds)
    : lock_(WithMutex(table), milliseconds) {
  if (!table.CheckAppInfo()) table.AttachAppInfo();
}

UniqueHandle CreateDeviceChangeEvent() {
  const std::string name = EventName(GetCurrentProcessId());
  return UniqueHandle(
      CreateEventA(SharedObjectSecurity().Attributes(), FALSE, FALSE, name.c_str()));
}

bool SignalDeviceChangeEvent(uint32_t process_id) {
  const UniqueHandle event(OpenEventA(EVENT_MODIFY_STATE, FALSE, EventName(process_id).c_str()));
  return event && SetEvent(event.get());
}

bool CSharedMemory::FindAppInfoMutex() { return FindMutex(kAreaName); }

void CSharedMemory::AttachAppInfo() {
  const ScopedLock lock(WithMutex(*this), INFINITE);
  // New memory is zeros already.
  if (Attach(kAreaName, sizeof(AppInfoTable))) {
    AppInfo().stamp = MakeOwnerStamp(GetCurrentProcessId());
  }
  next_posted_ = AppInfo().next_posted;
  next_handled_ = AppInfo().next_handled;
  RegisterProcess();
}

void CSharedMemory::DetachAppInfo() {
  {
    const CAppInfoLock lock(*this, INFINITE);
    UnregisterProcess();
  }
  CloseAll();
}

bool CSharedMemory::RegisterProcess() {
  AppInfoTable& table = AppInfo();
  const uint32_t id = GetCurrentProcessId();
  if (FirstSlot(UsedSlots(table.processes, table.process_count), IsProcess(id))) return true;
  uint32_t* slot = FirstSlot(table.processes, IsProcess(0));
  if (slot == nullptr) return false;
  *slot = id;
  table.process_count = std::max(table.process_count, SlotNumber(table.processes, *slot));
  return true;
}

bool CSharedMemory::UnregisterProcess() {
  AppInfoTable& table = AppInfo();
  uint32_t* slot =
      FirstSlot(UsedSlots(table.processes, table.process_count), IsProcess(GetCurrentProcessId()));
  if (slot == nullptr) return false;
  *slot = 0;
  return true;
}

std::span<AppInfoDevice> CSharedMemory::Devices() const {
  return UsedSlots(AppInfo().devices, AppInfo().device_count);
}

bool CSharedMemory::AddDevice(std::string_view name, uint32_t module_number,
                              uint32_t* entry_number) {
  AppInfoTable& table = AppInfo();
  // A device that comes back gets the entry that it had.
  AppInfoDevice* device =
      FirstSlot(Devices(), [name](const auto& slot) { return FieldText(slot.name) == name; });
  if (device == nullptr) {
    device = FirstSlot(table.devices, [](const auto& slot) { return !slot.IsPresent(); });
    if (device == nullptr || name.size() >= device->name.size()) return false;
    FillField(device->name, name);
    table.device_count = std::max(table.device_count, SlotNumber(table.devices, *device));
  }
  if (!device->IsPresent()) {
    device->flags = AppInfoDevice::kPresent | (module_number & kCodeMask);
    ++table.stamp;
  }
  if (entry_number != nullptr) *entry_number = SlotNumber(table.devices, *device);
  return true;
}

bool CSharedMemory::RemoveDevice(std::string_view name, uint32_t* module_number,
                                 uint32_t* entry_number) {
  AppInfoDevice* device = FirstSlot(Devices(), IsPresentDevice(name));
  if (device == nullptr) return false;
  device->flags &= ~AppInfoDevice::kPresent;
  ++AppInfo().stamp;
  if (module_number != nullptr) *module_number = device->flags & kCodeMask;
  if (entry_number != nullptr) *entry_number = SlotNumber(AppInfo().devices, *device);
  return true;
}

bool CSharedMemory::FindDevice(std::string_view name, uint32_t* module_number) const {
  const AppInfoDevice* device = FirstSlot(Devices(), IsPresentDevice(name));
  if (device != nullptr && module_number != nullptr) *module_number = device->flags & kCodeMask;
  return device != nullptr;
}

bool CSharedMemory::PostEvent(const EventPayload& payload, uint32_t code) {
  AppInfoTable& table = AppInfo();
  AppInfoEvent& event = Step(table.posted, table.next_posted);
  event.flags &= ~(AppInfoEvent::kHandled | AppInfoEvent::kChanged);
  event.SetCode(code);
  event.payload = payload;

  const uint32_t own_id = GetCurrentProcessId();
  SignalDeviceChangeEvent(own_id);
  for (const uint32_t id : UsedSlots(table.processes, table.process_count)) {
    if (id != 0 && id != own_id) SignalDeviceChangeEvent(id);
  }
  return true;
}

bool CSharedMemory::PostDataEvent(uint32_t kind, uint32_t first_value, uint32_t second_value,
                                  Bytes data) {
  EventPayload payload{.kind = kind, .value = first_value, .data = {second_value, Size32(data)}};
  return CopyBytes(payload.data.bytes, data) && PostEvent(payload, 0);
}

bool CSharedMemory::PostDeviceEvent(uint32_t kind, std::string_view device_name, uint32_t code) {
  EventPayload payload{.kind = kind};
  if (device_name.size() >= payload.device_name.size()) return false;
  FillField(payload.device_name, device_name);
  return PostEvent(payload, code);
}

AppInfoEvent* CSharedMemory::NextEvent() {
  return ReadRing(AppInfo().posted, next_posted_, AppInfo().next_posted);
}

AppInfoEvent* CSharedMemory::NextHandledEvent() {
  return ReadRing(AppInfo().handled, next_handled_, AppInfo().next_handled);
}

void CSharedMemory::AppendHandledEvent(const AppInfoEvent& event) {
  Step(AppInfo().handled, AppInfo().next_handled) = event;
}

}  // namespace Zemba
