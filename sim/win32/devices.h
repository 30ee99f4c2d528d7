// The device's end of a file handle. Each operation returns a Win32 error.
#pragma once

#include <windows.h>

#include <memory>
#include <span>

#include "sim/link/link.h"
#include "sim/win32/handles.h"

namespace sim {

// One thread at a time. A read or write that returns ERROR_IO_PENDING never ends by itself.
class Device : public Object {
 public:
  explicit Device(Stay stay) : stay_(stay) {}
  ~Device() override { EndStalled(); }

  virtual DWORD Read(std::span<uint8_t> /*to*/, DWORD* /*moved*/) { return ERROR_INVALID_FUNCTION; }
  virtual DWORD Write(View /*bytes*/) { return ERROR_INVALID_FUNCTION; }
  virtual DWORD Control(DWORD /*code*/, std::span<uint8_t> /*block*/) {
    return ERROR_INVALID_FUNCTION;
  }

  // The transfer that is pending, if any.
  struct Stalled {
    OVERLAPPED* overlapped = nullptr;
    std::span<uint8_t> destination;
    bool cancelled = false;
  } stalled;

  // A cancelled transfer ends as late as it can, and then writes to its memory once more. The
  // sanitizers thus catch a caller that has not waited for it.
  void EndStalled();

 protected:
  std::optional<Buffer> Transmit(View command) const {
    return CurrentLink().Transmit(stay_, command);
  }

 private:
  Stay stay_;
};

std::shared_ptr<Device> NewHidDevice(Stay stay);
std::shared_ptr<Device> NewScsiDevice(Stay stay);
std::shared_ptr<Device> NewPipeDevice(Stay stay);

// Copies the start of `bytes`, as much as fits, and returns how much that was.
DWORD CopySome(View bytes, std::span<uint8_t> to);

inline std::span<uint8_t> AsBytes(void* data, size_t size) {
  return {static_cast<uint8_t*>(data), size};
}

inline BOOL Report(DWORD error) { return error == ERROR_SUCCESS ? TRUE : Fail(error); }

}  // namespace sim
