// What the tokens are called on each transport.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/link/link.h"

namespace sim {

inline constexpr std::string_view kListPipe = R"(\\.\pipe\ZembaK7RW_Pipe00_Device_List)";
inline constexpr std::string_view kListRequest{"DeviceListA", sizeof "DeviceListA"};

std::string DeviceName(Transport transport, int token);

// What is opened to reach the token: its name, or on kPipe the pipe that the name stands for.
std::string DevicePath(Transport transport, int token);

// The multi-string of the names on `transport`.
Buffer NameList(const Bus& bus, Transport transport);

// The token that `path` leads to, whatever its letter case.
std::optional<Stay> FindDevice(const Bus& bus, std::string_view path);

}  // namespace sim
