// The names by which the host knows tokens: two words and the device id.
#pragma once

#include <cstdint>
#include <string>

#include "zemba/skf.h"

namespace Zemba {

inline constexpr uint32_t kDeviceNameCount = 128;

std::string DeviceName(uint32_t id);

// Any two words will do. A name without a number gives 0, which is no device's id.
ULONG ParseDeviceName(const char* name, uint32_t* id);

}  // namespace Zemba
