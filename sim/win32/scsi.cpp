// A token as a CD-ROM drive with two vendor commands.
#include <ntddscsi.h>

#include <algorithm>
#include <array>

#include "sim/link/wire.h"
#include "sim/win32/devices.h"

namespace sim {
namespace {

using Cdb = std::array<uint8_t, 6>;
constexpr Cdb kSendCommand = {0xF1};
constexpr Cdb kFetchReply = {0xF2};

constexpr UCHAR kStatusCheckCondition = 0x02;

class ScsiDevice : public Device {
 public:
  using Device::Device;

  DWORD Control(DWORD code, std::span<uint8_t> block) override {
    if (code != IOCTL_SCSI_PASS_THROUGH_DIRECT) return ERROR_INVALID_FUNCTION;
    if (block.size() < sizeof(SCSI_PASS_THROUGH_DIRECT)) return ERROR_INSUFFICIENT_BUFFER;
    auto& request = *reinterpret_cast<SCSI_PASS_THROUGH_DIRECT*>(block.data());
    if (request.Length != sizeof request || request.CdbLength > sizeof request.Cdb ||
        request.SenseInfoOffset < sizeof request ||
        request.SenseInfoOffset + request.SenseInfoLength > block.size()) {
      return ERROR_INVALID_PARAMETER;
    }
    const View cdb(request.Cdb, request.CdbLength);
    const std::span<uint8_t> data = AsBytes(request.DataBuffer, request.DataTransferLength);
    const DWORD error = request.DataIn == SCSI_IOCTL_DATA_IN ? Fetch(cdb, data) : Send(cdb, data);
    if (error != kScsiCheckCondition) return error;
    request.ScsiStatus = kStatusCheckCondition;
    return ERROR_SUCCESS;
  }

 private:
  DWORD Send(View cdb, View data) {
    Buffer sent(cdb.size() + data.size());
    std::ranges::copy(data, std::ranges::copy(cdb, sent.begin()).out);
    if (const DWORD error = PassWire(Transfer::kScsiOut, sent)) return error;
    if (!std::ranges::equal(cdb, kSendCommand) || sent.size() < cdb.size()) {
      return kScsiCheckCondition;
    }
    std::optional<Buffer> reply = Transmit(View(sent).subspan(cdb.size()));
    if (!reply) return ERROR_DEVICE_NOT_CONNECTED;
    reply_ = *std::move(reply);
    return ERROR_SUCCESS;
  }

  // Every fetch starts over with the length of the reply.
  DWORD Fetch(View cdb, std::span<uint8_t> to) const {
    if (!std::ranges::equal(cdb, kFetchReply)) return kScsiCheckCondition;
    Buffer area(2 + reply_.size());
    area[0] = static_cast<uint8_t>(reply_.size() >> 8);
    area[1] = static_cast<uint8_t>(reply_.size());
    std::ranges::copy(reply_, area.begin() + 2);
    area.resize(to.size());
    if (const DWORD error = PassWire(Transfer::kScsiIn, area)) return error;
    CopySome(area, to);
    return ERROR_SUCCESS;
  }

  Buffer reply_;
};

}  // namespace

std::shared_ptr<Device> NewScsiDevice(Stay stay) { return std::make_shared<ScsiDevice>(stay); }

}  // namespace sim
