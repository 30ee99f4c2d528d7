// How every token command runs: find the device, lock it against all other threads and processes,
// bring it into a known state, and let it go.
#pragma once

#include <cstdint>

#include "common/results.h"
#include "device/token_device.h"

namespace Zemba {

// Guards nest. One that is never prepared holds the device over a series of commands. The last
// guard of a thread closes the transport unless a device handle of this process holds the token.
class CDeviceGuard {
 public:
  explicit CDeviceGuard(uint32_t id);
  explicit CDeviceGuard(const DevicePtr& device);
  ~CDeviceGuard();
  CDeviceGuard(const CDeviceGuard&) = delete;
  CDeviceGuard& operator=(const CDeviceGuard&) = delete;

  // Null if the device is unknown or removed, or was not free within a minute.
  CTokenDevice* Device() const { return device_.get(); }
  uint32_t Status() const { return status_; }

  // Opens the transport, selects the directory, and reads what is not yet known about the token.
  // Returns null, with the reason in Status(), if the token cannot be used.
  CTokenDevice* Prepare(uint32_t options);

  void CloseTransport();
  uint32_t CloseIfOpen();

 private:
  DevicePtr device_;
  uint32_t status_;
};

// Runs `step`, which takes the CTokenDevice, on the guarded and prepared device.
template <typename Step>
uint32_t WithDevice(uint32_t id, Step step) {
  CDeviceGuard guard(id);
  CTokenDevice* device = guard.Prepare(id);
  return device != nullptr ? step(*device) : guard.Status();
}

bool AttachAndLockDevice(CTokenDevice& device);
DevicePtr FindAndLockDevice(uint32_t id);
bool UnlockDevice(uint32_t id);

uint32_t Dev_Open(uint32_t id);
// Dev_Open for a host's device handle, which Dev_Disconnect gives back.
uint32_t Dev_Connect(uint32_t id);
// Makes every process read the token anew, which ends their logins, and closes the transport once
// no device handle of this process holds the token.
uint32_t Dev_Disconnect(uint32_t id);
uint32_t Dev_CloseTransport(uint32_t id);

}  // namespace Zemba
