// File handles, which here lead to devices only.
#include "sim/win32/devices.h"

#include <algorithm>

#include "sim/link/device_names.h"
#include "sim/link/wire.h"

namespace sim {
namespace {

constexpr DWORD kDriveC = 1 << ('C' - 'A');

// A write that succeeds does so at once, and a read only after the call has reported it pending,
// so that callers go both ways.
enum class Completion { kAtOnce, kLater };

BOOL FinishOverlapped(Device& device, OVERLAPPED* overlapped, DWORD error, DWORD moved,
                      Completion completion) {
  overlapped->Internal = error;
  overlapped->InternalHigh = moved;
  if (error == ERROR_IO_PENDING) device.stalled.overlapped = overlapped;
  if (error != ERROR_SUCCESS) {
    ResetEvent(overlapped->hEvent);
    return Fail(error);
  }
  SetEvent(overlapped->hEvent);
  return completion == Completion::kAtOnce ? TRUE : Fail(ERROR_IO_PENDING);
}

}  // namespace

void Device::EndStalled() {
  if (stalled.overlapped == nullptr) return;
  std::ranges::fill(stalled.destination, 0);
  stalled.overlapped->Internal = ERROR_OPERATION_ABORTED;
  stalled = {};
}

DWORD CopySome(View bytes, std::span<uint8_t> to) {
  const size_t size = std::min(bytes.size(), to.size());
  std::ranges::copy(bytes.first(size), to.begin());
  return static_cast<DWORD>(size);
}

}  // namespace sim

using namespace sim;

HANDLE CreateFileA(const char* path, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD, DWORD, HANDLE) {
  if (const DWORD error = PassWire(Transfer::kOpen, path)) return Fail(error, INVALID_HANDLE_VALUE);
  const Bus bus = CurrentLink().List();
  if (const std::optional<Stay> stay = FindDevice(bus, path)) {
    if (bus.transport == Transport::kHid) return NewHandle(NewHidDevice(*stay));
    if (bus.transport == Transport::kScsi) return NewHandle(NewScsiDevice(*stay));
    if (bus.transport == Transport::kPipe) return NewHandle(NewPipeDevice(*stay));
  }
  return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
}

BOOL ReadFile(HANDLE handle, void* data, DWORD size, DWORD* moved, OVERLAPPED* overlapped) {
  const auto device = Find<Device>(handle);
  if (!device) return FALSE;
  DWORD count = 0;
  const DWORD error = device->Read(AsBytes(data, size), &count);
  if (moved != nullptr) *moved = count;
  if (overlapped == nullptr) return Report(error);
  if (error == ERROR_IO_PENDING) device->stalled.destination = AsBytes(data, size);
  return FinishOverlapped(*device, overlapped, error, count, Completion::kLater);
}

BOOL WriteFile(HANDLE handle, const void* data, DWORD size, DWORD* moved, OVERLAPPED* overlapped) {
  const auto device = Find<Device>(handle);
  if (!device) return FALSE;
  const DWORD error = device->Write({static_cast<const uint8_t*>(data), size});
  const DWORD count = error == ERROR_SUCCESS ? size : 0;
  if (moved != nullptr) *moved = count;
  if (overlapped == nullptr) return Report(error);
  return FinishOverlapped(*device, overlapped, error, count, Completion::kAtOnce);
}

BOOL GetOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* moved, BOOL wait) {
  const auto device = Find<Device>(handle);
  if (!device) return FALSE;
  if (overlapped == device->stalled.overlapped) {
    if (!wait || !device->stalled.cancelled) return Fail(ERROR_IO_INCOMPLETE);
    device->EndStalled();
  }
  *moved = static_cast<DWORD>(overlapped->InternalHigh);
  return Report(static_cast<DWORD>(overlapped->Internal));
}

BOOL CancelIo(HANDLE handle) {
  const auto device = Find<Device>(handle);
  if (device) device->stalled.cancelled = device->stalled.overlapped != nullptr;
  return device != nullptr;
}

BOOL DeviceIoControl(HANDLE handle, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                     DWORD* returned, OVERLAPPED*) {
  const auto device = Find<Device>(handle);
  if (!device) return FALSE;
  if (in != out || in_size != out_size) return Fail(ERROR_INVALID_PARAMETER);
  *returned = out_size;
  return Report(device->Control(code, AsBytes(out, out_size)));
}

DWORD GetLogicalDrives() { return kDriveC; }
