// One area of memory that all processes share, and the named mutex that guards it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "common/bytes.h"
#include "common/critical_section.h"
#include "common/win_handle.h"
#include "device/app_info_table.h"
#include "device/device_area.h"

#undef CreateMutex
#undef OpenMutex

namespace Zemba {

// Reads a shared number once, so that the value that was checked is the value that is used.
template <typename T>
T Snapshot(const T& shared) {
  return *static_cast<const volatile T*>(&shared);
}

// Except for finding, taking and attaching, everything here expects the mutex to be held.
class CSharedMemory {
 public:
  class ScopedLock {
   public:
    ScopedLock(CSharedMemory& memory, uint32_t milliseconds)
        : memory_(memory), held_(memory.Lock(milliseconds)) {}
    ~ScopedLock() {
      if (held_) memory_.Unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    bool Held() const { return held_; }

   private:
    CSharedMemory& memory_;
    bool held_;
  };

  // The mutex is recursive and belongs to a thread. One whose owner has died counts as obtained.
  bool Lock(uint32_t milliseconds);
  bool Unlock();

  void* View() const { return view_.get(); }
  void* Data() const { return view_ ? view_.get() : private_block_.get(); }
  bool IsSessionAlive() const;
  void CloseAll();

  // As the area of a device (device_area.cpp).

  bool FindDeviceMutex(std::string_view device_name);
  // Cannot fail: without a mapping the process goes on alone, on a private block.
  void AttachDevice(std::string_view device_name);
  bool CheckDevice() { return CheckAttached(); }
  void DetachDevice() { CloseAll(); }
  DeviceSharedArea& DeviceArea() const { return *static_cast<DeviceSharedArea*>(Data()); }

  // Forgets all about the token, and moves the stamps so that every process does.
  bool ResetDeviceHeader(bool fresh);
  // What the token information says of the token's model, for a look without the mutex, which a
  // long command may hold; nothing if the information has not been read.
  std::optional<ModelNumber> RecordedModel();
  // By the holder of the mutex: 0 while it reads the token information, and then its size.
  void SetTokenInfoSize(uint32_t size);
  bool LoadCachedFile(uint32_t file_number, const FileEntry& entry, MutableBytes out);
  // Whether an image of the file is kept under another entry than `entry`.
  bool HasImageUnderAnotherEntry(uint32_t file_number, const FileEntry& entry) const;
  // Drops the file's image, and keeps `image` in its place unless the file is private.
  void StoreCachedFile(uint32_t file_number, const FileEntry& entry, Bytes image);

  // As the process table (process_table.cpp).

  bool FindAppInfoMutex();
  void AttachAppInfo();
  bool CheckAppInfo() { return CheckAttached(); }
  void DetachAppInfo();
  AppInfoTable& AppInfo() const { return *static_cast<AppInfoTable*>(Data()); }

  bool RegisterProcess();
  bool UnregisterProcess();

  // Entries are numbered from 1. The outputs may be null.
  std::span<AppInfoDevice> Devices() const;
  bool AddDevice(std::string_view name, uint32_t module_number, uint32_t* entry_number);
  bool RemoveDevice(std::string_view name, uint32_t* module_number, uint32_t* entry_number);
  bool FindDevice(std::string_view name, uint32_t* module_number) const;

  // False only for data or a name that does not fit an event.
  bool PostEvent(const EventPayload& payload, uint32_t code);
  bool PostDataEvent(uint32_t kind, uint32_t first_value, uint32_t second_value, Bytes data);
  bool PostDeviceEvent(uint32_t kind, std::string_view device_name, uint32_t code);

  // The next entry that this process has not read, or null.
  AppInfoEvent* NextEvent();
  AppInfoEvent* NextHandledEvent();
  void AppendHandledEvent(const AppInfoEvent& event);

 private:
  static void Unmap(void* view) { UnmapViewOfFile(view); }

  bool FindMutex(std::string_view area_name);
  bool OpenMutex(std::string_view area_name);
  bool CreateMutex(SECURITY_ATTRIBUTES* security, std::string_view area_name);

  // Returns whether the area is new, and so wants initialising.
  bool Attach(std::string_view area_name, uint32_t size);
  // Maps an area that another process has made, without the mutex, which it may hold for long.
  bool AttachExisting(std::string_view area_name, uint32_t size);
  bool OpenMapping(bool per_session, std::string_view area_name, uint32_t size);
  bool CreateMapping(SECURITY_ATTRIBUTES* security, bool per_session, std::string_view area_name,
                     uint32_t size);
  bool MapView(uint32_t size);
  bool CheckAttached();
  void CloseMapping();

  CCriticalSection mutex_lock_;  // guards mutex_, which guards the rest
  // Guards, besides the mutex, the view and the token information's size, for RecordedModel().
  CCriticalSection area_lock_;
  UniqueHandle mutex_;
  UniqueHandle mapping_;
  Owned<void, Unmap> view_;
  std::unique_ptr<uint8_t[]> private_block_;
  uint32_t mapping_session_ = 0;  // the terminal session whose name the mapping carries
  uint32_t next_posted_ = 0;
  uint32_t next_handled_ = 0;
};

}  // namespace Zemba
