// The 32-bit results of the transports, the driver and the device layer.
#pragma once

#include <cstdint>

namespace Zemba {

inline constexpr uint32_t kOk = 0;

// In the numbering of the Windows smart-card service, whichever transport is in use.
inline constexpr uint32_t kErrNoTransport = 0x80100003;
inline constexpr uint32_t kErrCannotOpen = 0x80100009;
inline constexpr uint32_t kErrDeviceAbsent = 0x8010000C;
inline constexpr uint32_t kErrNotTransacted = 0x80100010;
inline constexpr uint32_t kErrNoDevice = 0x8010002E;

inline constexpr uint32_t kErrBadArgument = 0xE0110001;
inline constexpr uint32_t kErrInconsistent = 0xE0110002;
inline constexpr uint32_t kErrNoRoom = 0xE0110004;
inline constexpr uint32_t kErrNotLoggedIn = 0xE0110005;
inline constexpr uint32_t kErrPinpadTimeout = 0xE011000F;
inline constexpr uint32_t kErrPinpadRefused = 0xE0110020;
inline constexpr uint32_t kErrPinpadCancelled = static_cast<uint32_t>(-100);
inline constexpr uint32_t kErrFailed = 0xE011FFFF;

// A wrong PIN, plus the tries that are left. With none left the PIN is blocked.
inline constexpr uint32_t kErrWrongPin = 0xE0110010;
inline constexpr uint32_t kTriesLeftMask = 0x0F;

// The status words of ISO 7816-4 that more than one layer looks at.
inline constexpr int32_t kSwSuccess = 0x9000;
inline constexpr int32_t kSwWrongPin = 0x63C0;  // plus the tries that are left
inline constexpr int32_t kSwNotAuthorised = 0x6982;
inline constexpr int32_t kSwPinBlocked = 0x6983;
inline constexpr int32_t kSwFileNotFound = 0x6A82;
inline constexpr int32_t kSwKeyNotFound = 0x6A88;

// The result for a command that the token answered with `status`.
constexpr uint32_t CardError(int32_t status) { return 0xE0E00000 + static_cast<uint32_t>(status); }
constexpr bool IsCardError(uint32_t result) { return (result & 0xFFFF0000) == CardError(0); }

}  // namespace Zemba
