// Finding tokens by events in place of rescans: device modules, a device list that all processes
// share, and a watcher thread in each. The design is complete, but switched off.
#pragma once

#include <cstdint>

#include "common/results.h"
#include "device/app_info_table.h"

namespace Zemba {

// A flag of GetDeviceEvent.
inline constexpr uint32_t kDoNotBlock = 0x1;

// The four entries, which do nothing...
inline uint32_t LibraryInitialize() { return kOk; }
inline uint32_t LibraryFinalize(bool /*force*/) { return kOk; }
inline uint32_t PostDeviceEventCommand(uint32_t /*unused*/, const EventPayload*) { return kOk; }
inline uint32_t GetDeviceEvent(uint32_t /*flags*/, EventPayload*) { return kOk; }

// ...and what each would do.
namespace enabled {

// Counted: the first starts everything and the last, or a forced one, stops it.
uint32_t LibraryInitialize();
uint32_t LibraryFinalize(bool force);

// kErrFailed if nothing was posted.
uint32_t PostDeviceEventCommand(uint32_t unused, const EventPayload* event);

// Applies the event to this process's records too; its value is then the device's id.
uint32_t GetDeviceEvent(uint32_t flags, EventPayload* event);

}  // namespace enabled

}  // namespace Zemba
