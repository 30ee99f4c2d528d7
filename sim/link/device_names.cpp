#include "sim/link/device_names.h"

#include <algorithm>
#include <cctype>

namespace sim {

std::string DeviceName(Transport transport, int token) {
  const std::string index = std::to_string(token);
  switch (transport) {
    case Transport::kHid:
      return R"(\\?\hid#vid_4391&pid_6110#token)" + index +
             "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    case Transport::kScsi:
      return R"(\\?\usbstor#cdrom&ven_quorvane&prod_token&rev_1.00#token)" + index +
             "#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
    case Transport::kPipe:
      return "svc:token" + index;
    case Transport::kPcsc:
      return "Quorvane Token " + index;
  }
  return {};
}

std::string DevicePath(Transport transport, int token) {
  if (transport != Transport::kPipe) return DeviceName(transport, token);
  return R"(\\.\pipe\ZembaK7RW_Pipe00_Device_token)" + std::to_string(token);
}

Buffer NameList(const Bus& bus, Transport transport) {
  std::string list;
  for (const Stay& stay : bus.stays) {
    if (bus.transport == transport) list += DeviceName(transport, stay.token) + '\0';
  }
  list += '\0';
  return {list.begin(), list.end()};
}

std::optional<Stay> FindDevice(const Bus& bus, std::string_view path) {
  const auto same = [](uint8_t a, uint8_t b) { return std::tolower(a) == std::tolower(b); };
  for (const Stay& stay : bus.stays) {
    if (std::ranges::equal(DevicePath(bus.transport, stay.token), path, same)) return stay;
  }
  return std::nullopt;
}

}  // namespace sim
