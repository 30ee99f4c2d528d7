// The thread that handles the events of the process table. No export starts it.
#pragma once

#include <windows.h>

#include "common/win_handle.h"
#include "device/token_device.h"

namespace Zemba {

class CDeviceWatcher {
 public:
  bool Start();

  // True if the thread ended in time.
  bool Stop();

  // Blocks until the list of devices may have changed (true) or the watcher is stopped (false).
  bool Wait();

 private:
  static DWORD WINAPI ThreadMain(void* watcher);
  void HandleEvents();
  bool HandleArrival(AppInfoEvent& event);
  bool HandleRemoval(AppInfoEvent& event);

  DevicePtr scratch_;  // the last device that arrived; it keeps that one's shared area alive
  UniqueHandle device_change_;
  UniqueHandle notification_;
  UniqueHandle stop_;
  UniqueHandle thread_;
};

bool IsAcceptedTokenModel(const DevicePtr& device);

}  // namespace Zemba
