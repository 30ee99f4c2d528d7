// Tokens that are HID devices, which every user may open.
#include <windows.h>

#include <hidsdi.h>

#include <new>
#include <string_view>

#include "common/critical_section.h"
#include "common/win_handle.h"
#include "driver/transport/device_interfaces.h"
#include "driver/transport/hid_reports.h"
#include "driver/transport/name_list.h"
#include "driver/transport/operations.h"

namespace Zemba {
namespace {

constexpr GUID kHidInterface = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

constexpr ULONG kInputBuffers = 512;
constexpr DWORD kTurnaroundMs = 1;

constexpr uint32_t Win32ErrorToHresult(uint32_t error) {
  return static_cast<int32_t>(error) > 0 ? 0x80070000 | (error & 0xFFFF) : error;
}

struct HidFunctions {
  decltype(&HidD_GetPreparsedData) GetPreparsedData;
  decltype(&HidD_FreePreparsedData) FreePreparsedData;
  decltype(&HidD_SetNumInputBuffers) SetNumInputBuffers;
  decltype(&HidD_FlushQueue) FlushQueue;
  decltype(&HidP_GetCaps) GetCaps;
};

// With the report ID. All tokens are taken to have the same.
struct ReportLengths {
  size_t input;
  size_t output;
  size_t feature;
};

// What the first open learns for the whole process.
struct HidState {
  std::optional<HidFunctions> functions;
  ReportLengths lengths;
};

CCriticalSection state_lock;
HidState state;

HidState CurrentState() {
  const CCriticalSectionLock lock(state_lock);
  return state;
}

template <typename Function>
bool Bind(HMODULE module, const char* name, Function** function) {
  *function = FindExport<Function>(module, name);
  return *function != nullptr;
}

std::optional<HidFunctions> HidBindLibrary() {
  UniqueModule module(LoadLibraryA("hid.dll"));
  HidFunctions hid{};
  const bool bound = Bind(module.get(), "HidD_GetPreparsedData", &hid.GetPreparsedData) &&
                     Bind(module.get(), "HidD_FreePreparsedData", &hid.FreePreparsedData) &&
                     Bind(module.get(), "HidD_SetNumInputBuffers", &hid.SetNumInputBuffers) &&
                     Bind(module.get(), "HidD_FlushQueue", &hid.FlushQueue) &&
                     Bind(module.get(), "HidP_GetCaps", &hid.GetCaps);
  if (!bound) return std::nullopt;
  // It stays loaded: a DLL must not free another while it is being unloaded itself.
  [[maybe_unused]] HMODULE kept = module.release();
  return hid;
}

std::optional<ReportLengths> HidReadCaps(const HidFunctions& hid, HANDLE device) {
  PHIDP_PREPARSED_DATA description = nullptr;
  if (!hid.GetPreparsedData(device, &description)) return std::nullopt;
  HIDP_CAPS caps{};
  const bool read = hid.GetCaps(description, &caps) == HIDP_STATUS_SUCCESS;
  hid.FreePreparsedData(description);
  if (!read) return std::nullopt;
  return ReportLengths{caps.InputReportByteLength, caps.OutputReportByteLength,
                       caps.FeatureReportByteLength};
}

// No lock is held while the loader runs, since a host may call us under the loader's own lock.
// Threads that come here together learn the same.
bool LearnReportLengths(HANDLE device) {
  const HidState known = CurrentState();
  if (known.lengths.feature != 0) return true;
  const std::optional<HidFunctions> hid = known.functions ? known.functions : HidBindLibrary();
  if (!hid) return false;
  const ReportLengths lengths = HidReadCaps(*hid, device).value_or(known.lengths);
  if (std::min(lengths.input, lengths.output) <= sizeof(HidReportHeader)) return false;
  hid->SetNumInputBuffers(device, kInputBuffers);

  const CCriticalSectionLock lock(state_lock);
  state = {hid, lengths};
  return true;
}

// The vendor is 4391, and the product id reads ?x1? with an x other than 0.
bool HidMatchDevicePath(const char* path) {
  constexpr size_t kSecondProductDigit = std::string_view("_4391&pid_?").size();
  const std::string_view text(path);
  const std::string_view ids = text.substr(std::min(text.find("_4391"), text.size()));
  return ids.size() > kSecondProductDigit + 1 && ids[kSecondProductDigit] != '0' &&
         ids[kSecondProductDigit + 1] == '1';
}

uint32_t HidEnumerate(char* names, uint32_t size) {
  return WriteNameList({names, size}, FindDeviceInterfaces(kHidInterface, ClassProperty::kRequired,
                                                           HidMatchDevicePath));
}

uint32_t HidProbe(const char* name) { return ProbeDeviceFile(name); }

uint32_t HidClose(TokenDeviceContext* ctx) { return CloseDeviceFile(ctx); }

uint32_t HidOpen(const char* name, TokenDeviceContext* ctx) {
  if (const uint32_t rc = OpenDeviceFile(name, FILE_FLAG_OVERLAPPED, ctx); rc != kOk) return rc;
  if (LearnReportLengths(ctx->handle)) return kOk;
  HidClose(ctx);
  return kErrCannotOpen;
}

uint32_t HidTransmit(const uint8_t* command, uint32_t length, uint8_t* reply,
                     uint32_t* reply_length, TokenDeviceContext* ctx) {
  const HidState hid = CurrentState();
  if (!hid.functions) return ERROR_INVALID_HANDLE;  // no open has succeeded yet
  // Every open handle receives every input report, also the replies to other processes.
  hid.functions->FlushQueue(ctx->handle);
  try {
    const uint32_t rc = HidWriteReports(ctx->handle, hid.lengths.output, {command, length});
    if (rc != kOk) return rc;
    Sleep(kTurnaroundMs);
    return HidReadReports(ctx->handle, hid.lengths.input, reply, reply_length);
  } catch (const std::bad_alloc&) {
    return Win32ErrorToHresult(ERROR_OUTOFMEMORY);
  }
}

uint32_t HidReset(uint32_t flags, uint8_t* reply, uint32_t* reply_length, TokenDeviceContext* ctx) {
  return ResetDeviceFile(HidTransmit, flags, reply, reply_length, ctx);
}

}  // namespace

const TransportOps HidTransport = {HidEnumerate, HidProbe, HidOpen,
                                   HidReset,     HidClose, HidTransmit};

}  // namespace Zemba
