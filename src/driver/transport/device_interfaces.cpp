#include "driver/transport/device_interfaces.h"

#include <setupapi.h>

#include <array>
#include <cstddef>
#include <memory>

#include "common/text.h"
#include "common/win_handle.h"

namespace Zemba {
namespace {

constexpr DWORD kClassPropertySize = 1024;

using InterfaceDetail = SP_DEVICE_INTERFACE_DETAIL_DATA_A;

void DestroyDeviceSet(HDEVINFO devices) { SetupDiDestroyDeviceInfoList(devices); }

// Empty if it cannot be had.
std::string ReadPath(HDEVINFO devices, SP_DEVICE_INTERFACE_DATA* entry, SP_DEVINFO_DATA* device) {
  DWORD size = 0;
  SetupDiGetDeviceInterfaceDetailA(devices, entry, nullptr, 0, &size, nullptr);
  if (size < sizeof(InterfaceDetail)) return {};
  std::vector<char> block(size);
  auto* const detail = reinterpret_cast<InterfaceDetail*>(block.data());
  detail->cbSize = sizeof(InterfaceDetail);
  if (!SetupDiGetDeviceInterfaceDetailA(devices, entry, detail, size, nullptr, device)) return {};
  return std::string(FieldText(std::span(block).subspan(offsetof(InterfaceDetail, DevicePath))));
}

bool HasClassProperty(HDEVINFO devices, SP_DEVINFO_DATA* device) {
  std::array<BYTE, kClassPropertySize> property;
  return SetupDiGetDeviceRegistryPropertyA(devices, device, SPDRP_CLASS, nullptr, property.data(),
                                           kClassPropertySize, nullptr);
}

}  // namespace

std::vector<std::string> FindDeviceInterfaces(const GUID& interface_class, ClassProperty property,
                                              bool (*matches)(const char* path)) {
  HDEVINFO devices = SetupDiGetClassDevsA(&interface_class, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (devices == INVALID_HANDLE_VALUE) return {};
  const Owned<void, DestroyDeviceSet> owner(devices);

  std::vector<std::string> paths;
  SP_DEVICE_INTERFACE_DATA entry{.cbSize = sizeof entry};
  for (DWORD index = 0;
       SetupDiEnumDeviceInterfaces(devices, nullptr, &interface_class, index, &entry); ++index) {
    SP_DEVINFO_DATA device{.cbSize = sizeof device};
    std::string path = ReadPath(devices, &entry, &device);
    if (!matches(path.c_str())) continue;
    if (property == ClassProperty::kRequired && !HasClassProperty(devices, &device)) continue;
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace Zemba
