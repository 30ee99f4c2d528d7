// The HID and CD-ROM interfaces of the tokens.
#include <setupapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/link/device_names.h"
#include "sim/link/wire.h"
#include "sim/win32/handles.h"

namespace sim {
namespace {

struct InterfaceClass {
  GUID id;
  Transport transport;
  std::string_view device_class;
};

constexpr InterfaceClass kClasses[] = {
    {{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}},
     Transport::kHid,
     "HIDClass"},
    {{0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}},
     Transport::kScsi,
     "CDROM"}};

struct DeviceSet : Object {
  std::string_view device_class;
  std::vector<std::string> paths;
};

HDEVINFO NewDeviceSet(const InterfaceClass& interface_class) {
  Buffer list = NameList(CurrentLink().List(), interface_class.transport);
  if (const DWORD error = PassWire(Transfer::kInterfaceList, list)) {
    return Fail(error, INVALID_HANDLE_VALUE);
  }
  const auto set = std::make_shared<DeviceSet>();
  set->device_class = interface_class.device_class;
  const std::string text(list.begin(), list.end());
  for (size_t start = 0; start < text.size() && text[start] != '\0';) {
    start += set->paths.emplace_back(&text[start]).size() + 1;
  }
  return NewHandle(set);
}

// Writes `text` and its zero byte `offset` bytes into a block of `size` bytes.
BOOL Deliver(std::string_view text, void* block, size_t offset, DWORD size, DWORD* needed) {
  const size_t end = offset + text.size();
  if (needed != nullptr) *needed = static_cast<DWORD>(end + 1);
  if (size <= end) return Fail(ERROR_INSUFFICIENT_BUFFER);
  text.copy(static_cast<char*>(block) + offset, text.size());
  static_cast<char*>(block)[end] = '\0';
  return TRUE;
}

}  // namespace
}  // namespace sim

using namespace sim;

HDEVINFO SetupDiGetClassDevsA(const GUID* interface_class, const char*, HWND, DWORD flags) {
  for (const InterfaceClass& known : kClasses) {
    const bool asked = std::memcmp(&known.id, interface_class, sizeof(GUID)) == 0;
    if (asked && flags == (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) return NewDeviceSet(known);
  }
  return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO handle, SP_DEVINFO_DATA*, const GUID*, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA* entry) {
  const auto set = Find<DeviceSet>(handle);
  if (!set) return FALSE;
  if (entry->cbSize != sizeof *entry) return Fail(ERROR_INVALID_PARAMETER);
  if (index >= set->paths.size()) return Fail(ERROR_NO_MORE_ITEMS);
  entry->index = index;
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO handle, SP_DEVICE_INTERFACE_DATA* entry,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD size,
                                      DWORD* needed, SP_DEVINFO_DATA* device) {
  const auto set = Find<DeviceSet>(handle);
  if (!set) return FALSE;
  if ((size != 0 && detail->cbSize != sizeof *detail) ||
      (device != nullptr && device->cbSize != sizeof *device)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (device != nullptr) device->index = entry->index;
  return Deliver(set->paths.at(entry->index), detail,
                 offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath), size, needed);
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO handle, SP_DEVINFO_DATA* device, DWORD property,
                                       DWORD* type, BYTE* data, DWORD size, DWORD* needed) {
  const auto set = Find<DeviceSet>(handle);
  if (!set) return FALSE;
  if (property != SPDRP_CLASS) return Fail(ERROR_INVALID_PARAMETER);
  const std::string& path = set->paths.at(device->index);
  if (const DWORD error = PassWire(Transfer::kClassProperty, path)) return Fail(error);
  if (type != nullptr) *type = REG_SZ;
  return Deliver(set->device_class, data, 0, size, needed);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  return Find<DeviceSet>(handle) && CloseHandle(handle);
}
