// The small requests that need no operation of their own.
#pragma once

#include <cstdint>

namespace Zemba {

// The codes of Dev_Command, with what `io` points to. Any other is a control code of the driver.
namespace DeviceCommand {
enum : uint32_t {
  QueryChangedClasses = 100001,  // out: uint32_t, the classes of files whose objects need loading
  CloseTransport = 100101,
  CheckUserLogin = 100202,
  CheckContentStamp = 100203,
  ResetSharedArea = 100204,
  DestroyAllDevices = 100205,
  LockDevice = 100301,  // until UnlockDevice on the same thread
  UnlockDevice = 100302,
  QueryModel = 100303,         // out: uint32_t, 1 for the second model
  QuerySerialClass = 100401,   // out: uint32_t
  NewPinScrambleKey = 100405,  // out: PinScrambleKey
};
}  // namespace DeviceCommand

// Added by QueryChangedClasses when nothing that was loaded before can be kept.
inline constexpr uint32_t kEverythingChanged = 0x20000;

uint32_t Dev_Command(uint32_t id, uint32_t code, void* io);

}  // namespace Zemba
