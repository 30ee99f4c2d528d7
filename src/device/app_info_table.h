// What all processes share about each other. Any local user can read and write it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Zemba {

// EventPayload::kind
inline constexpr uint32_t kEventDeviceArrived = 1;
inline constexpr uint32_t kEventDeviceRemoved = 2;
inline constexpr uint32_t kEventCheckDevices = 3;  // only ever a request
inline constexpr uint32_t kEventListBuilt = 4;
inline constexpr uint32_t kEventListRebuilt = 5;
inline constexpr uint32_t kEventTokenInitialized = 8;

struct EventData {
  uint32_t second_value;
  uint32_t length;
  std::array<uint8_t, 128> bytes;
};

struct EventPayload {
  uint32_t kind;
  uint32_t value;  // of a device event: the number of its entry, once it has been handled
  union {
    std::array<char, 136> device_name;
    EventData data;
  };
};
static_assert(sizeof(EventPayload) == 144);

// The low half of the flags of an event or a device entry: a module number, or 0.
inline constexpr uint32_t kCodeMask = 0xFFFF;

struct AppInfoEvent {
  static constexpr uint32_t kHandled = 0x10000;
  static constexpr uint32_t kChanged = 0x20000;

  uint32_t flags;
  EventPayload payload;
  uint8_t reserved[12];

  void SetCode(uint32_t code) { flags = (flags & ~kCodeMask) | (code & kCodeMask); }
};
static_assert(sizeof(AppInfoEvent) == 160);

struct AppInfoDevice {
  static constexpr uint32_t kPresent = 0x10000;

  uint32_t flags;
  std::array<char, 252> name;

  bool IsPresent() const { return (flags & kPresent) != 0; }
};

struct AppInfoTable {
  static constexpr uint32_t kSlots = 64;
  static constexpr uint32_t kDeviceListBuilt = 0x10000;

  using Ring = std::array<AppInfoEvent, kSlots>;

  uint32_t flags;
  uint32_t stamp;          // moves with every change of the device list
  uint32_t process_count;  // one more than the highest slot that was ever used
  uint32_t device_count;   // likewise
  uint32_t next_posted;
  uint32_t next_handled;
  uint8_t reserved1[40];
  std::array<uint32_t, kSlots> processes;
  std::array<AppInfoDevice, kSlots> devices;
  Ring posted;
  Ring handled;
  uint8_t reserved2[4096];
};
static_assert(offsetof(AppInfoTable, processes) == 64);
static_assert(offsetof(AppInfoTable, devices) == 320);
static_assert(offsetof(AppInfoTable, posted) == 16704);
static_assert(offsetof(AppInfoTable, handled) == 26944);
static_assert(sizeof(AppInfoTable) == 41280);

}  // namespace Zemba
