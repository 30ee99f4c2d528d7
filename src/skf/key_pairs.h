// What RSA and SM2 key pairs on the token have in common.
#pragma once

#include <cstdint>
#include <optional>

#include "device/device_guard.h"
#include "skf/records.h"

namespace Zemba {

// The number of the container's key, if it is of that type and still on the token. A number that
// has been given to another key since must not sign in this one's name.
std::optional<uint32_t> CurrentKeyNumber(const CDeviceGuard& hold, ContainerRecord& container,
                                         KeyUsage usage, ULONG type);

}  // namespace Zemba
