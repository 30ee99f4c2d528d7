// The table through which processes tell each other that something has happened to a token.
#pragma once

#include <cstdint>

#include "common/win_handle.h"
#include "device/shared_memory.h"

namespace Zemba {

CSharedMemory& ProcessTable();

// Holds the table, attached, for a scope. Never take it while holding a device.
class CAppInfoLock {
 public:
  CAppInfoLock(CSharedMemory& table, uint32_t milliseconds);

 private:
  CSharedMemory::ScopedLock lock_;
};

// The event by which a process hears of new entries. Null if it cannot be made.
UniqueHandle CreateDeviceChangeEvent();
bool SignalDeviceChangeEvent(uint32_t process_id);

}  // namespace Zemba
