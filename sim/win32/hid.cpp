// A token as a HID device, and "hid.dll".
#include <hidsdi.h>

#include <algorithm>
#include <utility>

#include "sim/link/wire.h"
#include "sim/win32/devices.h"
#include "sim/win32/modules.h"

struct HidDescription {
  HIDP_CAPS caps;
};

namespace sim {
namespace {

constexpr uint8_t kReportLength = 65;

// The places in a report.
enum : size_t { kId, kTotalHigh, kTotalLow, kSequence, kCount, kData };

constexpr size_t kRoom = kReportLength - kData;
constexpr uint8_t kLast = 0x80;
constexpr uint8_t kBusy[] = {0x60};

class HidDevice : public Device {
 public:
  using Device::Device;

  DWORD Write(View bytes) override {
    Buffer report(bytes.begin(), bytes.end());
    if (const DWORD error = PassWire(Transfer::kHidOut, report)) return error;
    if (!Gather(report)) return ERROR_INVALID_PARAMETER;
    if ((report[kTotalHigh] & kLast) == 0) return ERROR_SUCCESS;

    const std::optional<Buffer> reply = Transmit(command_);
    if (!reply) return ERROR_DEVICE_NOT_CONNECTED;
    Queue(kBusy);
    Queue(*reply);
    return ERROR_SUCCESS;
  }

  DWORD Read(std::span<uint8_t> to, DWORD* moved) override {
    const size_t size = std::min(input_.size(), to.size() - to.size() % kReportLength);
    const auto end = input_.begin() + static_cast<ptrdiff_t>(size);
    Buffer reports(input_.begin(), end);
    input_.erase(input_.begin(), end);
    if (const DWORD error = PassWire(Transfer::kHidIn, reports)) return error;
    *moved = CopySome(reports, to);
    return reports.empty() ? ERROR_IO_PENDING : ERROR_SUCCESS;
  }

  void Flush() { input_.clear(); }

 private:
  // False unless the report is the next one of a well-formed message.
  bool Gather(View report) {
    if (report.size() != kReportLength || report[kId] != 0 || report[kCount] > kRoom) return false;
    if (report[kSequence] == 0) command_.clear();
    if (report[kSequence] != command_.size() / kRoom) return false;
    const View data = report.subspan(kData, report[kCount]);
    command_.insert(command_.end(), data.begin(), data.end());

    const size_t total = (report[kTotalHigh] & ~kLast) << 8 | report[kTotalLow];
    return (report[kTotalHigh] & kLast) != 0 ? command_.size() == total : command_.size() < total;
  }

  void Queue(View message) {
    uint8_t sequence = 0;
    for (View rest = message; !rest.empty(); ++sequence) {
      input_.resize(input_.size() + kReportLength);
      const std::span<uint8_t> report = std::span(input_).last(kReportLength);
      report[kCount] = static_cast<uint8_t>(CopySome(rest, report.subspan(kData)));
      rest = rest.subspan(report[kCount]);
      report[kTotalHigh] = static_cast<uint8_t>(message.size() >> 8 | (rest.empty() ? kLast : 0));
      report[kTotalLow] = static_cast<uint8_t>(message.size());
      report[kSequence] = sequence;
    }
  }

  Buffer command_;
  Buffer input_;  // the reports that wait to be read
};

}  // namespace

std::shared_ptr<Device> NewHidDevice(Stay stay) { return std::make_shared<HidDevice>(stay); }

FARPROC FindHidExport(std::string_view name) {
  const std::pair<std::string_view, FARPROC> exports[] = {
      {"HidD_GetPreparsedData", reinterpret_cast<FARPROC>(HidD_GetPreparsedData)},
      {"HidD_FreePreparsedData", reinterpret_cast<FARPROC>(HidD_FreePreparsedData)},
      {"HidD_SetNumInputBuffers", reinterpret_cast<FARPROC>(HidD_SetNumInputBuffers)},
      {"HidD_FlushQueue", reinterpret_cast<FARPROC>(HidD_FlushQueue)},
      {"HidP_GetCaps", reinterpret_cast<FARPROC>(HidP_GetCaps)}};
  for (const auto& [exported, function] : exports) {
    if (exported == name) return function;
  }
  return nullptr;
}

}  // namespace sim

using namespace sim;

BOOLEAN HidD_GetPreparsedData(HANDLE handle, PHIDP_PREPARSED_DATA* description) {
  if (!Find<HidDevice>(handle)) return FALSE;
  Buffer caps = {kReportLength, 0, kReportLength, 0, kReportLength, 0};
  if (const DWORD error = PassWire(Transfer::kHidCaps, caps)) return Fail<BOOLEAN>(error);
  *description = new HidDescription{};
  CopySome(caps, AsBytes(&(*description)->caps, sizeof(HIDP_CAPS)));
  return TRUE;
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA description) {
  delete description;
  return TRUE;
}

LONG HidP_GetCaps(PHIDP_PREPARSED_DATA description, HIDP_CAPS* caps) {
  *caps = description->caps;
  return HIDP_STATUS_SUCCESS;
}

BOOLEAN HidD_SetNumInputBuffers(HANDLE handle, ULONG) { return Find<HidDevice>(handle) != nullptr; }

BOOLEAN HidD_FlushQueue(HANDLE handle) {
  const auto device = Find<HidDevice>(handle);
  if (device) device->Flush();
  return device != nullptr;
}
