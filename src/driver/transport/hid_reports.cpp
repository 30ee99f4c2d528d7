#include "driver/transport/hid_reports.h"

#include <array>

#include "common/results.h"
#include "common/secret.h"
#include "common/win_handle.h"

namespace Zemba {
namespace {

constexpr DWORD kTimeoutMs = 8000;
constexpr size_t kReportsPerRead = 8;
constexpr size_t kMaxMessageLength = 0x7FFF;
constexpr size_t kMaxCount = 0xFF;

// The data of a report that only says that the token is still working.
constexpr std::array<uint8_t, 1> kBusy = {0x60};

// Added to the length reported for a reply that did not fit, whose end is not yet known.
constexpr uint32_t kOverflowAllowance = 256;

// Reads and writes with a time-out. None is still pending when a call returns.
class CTimedIo {
 public:
  explicit CTimedIo(HANDLE device)
      : device_(device), event_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    overlapped_.hEvent = event_.get();
  }

  bool IsReady() const { return event_ != nullptr; }

  uint32_t Write(Bytes data) {
    DWORD moved = 0;
    return Finish(WriteFile(device_, data.data(), Size32(data), nullptr, &overlapped_), &moved);
  }

  uint32_t Read(MutableBytes data, DWORD* moved) {
    return Finish(ReadFile(device_, data.data(), Size32(data), nullptr, &overlapped_), moved);
  }

 private:
  uint32_t Finish(bool done, DWORD* moved) {
    if (!done) {
      if (const DWORD error = GetLastError(); error != ERROR_IO_PENDING) return error;
      const DWORD wait = WaitForSingleObject(event_.get(), kTimeoutMs);
      if (wait != WAIT_OBJECT_0) return Cancel(wait == WAIT_TIMEOUT ? wait : GetLastError());
    }
    return GetOverlappedResult(device_, &overlapped_, moved, FALSE) ? kOk : GetLastError();
  }

  // CancelIo only asks. Until the transfer has ended, the system may write to its memory.
  uint32_t Cancel(uint32_t reason) {
    CancelIo(device_);
    DWORD moved = 0;
    GetOverlappedResult(device_, &overlapped_, &moved, TRUE);
    return reason;
  }

  HANDLE device_;
  UniqueHandle event_;
  OVERLAPPED overlapped_{};
};

}  // namespace

uint32_t HidWriteReports(HANDLE device, size_t report_length, Bytes message) {
  if (message.size() > kMaxMessageLength) return kErrBadArgument;
  SecretBytes report(report_length);
  const MutableBytes data =
      AtMost(MutableBytes(report).subspan(sizeof(HidReportHeader)), kMaxCount);
  CTimedIo io(device);
  if (!io.IsReady()) return GetLastError();

  HidReportHeader header{.total_high = HighByte(message.size()),
                         .total_low = LowByte(message.size())};
  for (Bytes rest = message; !rest.empty(); ++header.sequence) {
    const Bytes piece = AtMost(rest, data.size());
    rest = rest.subspan(piece.size());
    header.count = LowByte(piece.size());
    if (rest.empty()) header.total_high |= HidReportHeader::kLast;
    SecureZero(report);
    CopyBytes(report, BytesOf(header));
    CopyBytes(data, piece);
    if (const uint32_t rc = io.Write(report); rc != kOk) return rc;
  }
  return kOk;
}

uint32_t HidReadReports(HANDLE device, size_t report_length, uint8_t* reply,
                        uint32_t* reply_length) {
  SecretBytes batch(kReportsPerRead * report_length);
  CTimedIo io(device);
  if (!io.IsReady()) return GetLastError();

  const MutableBytes out(reply, *reply_length);
  for (uint32_t total = 0;;) {
    DWORD received = 0;
    if (const uint32_t rc = io.Read(batch, &received); rc != kOk) return rc;
    ByteReader reports(AtMost(Bytes(batch), received));
    while (const std::optional<Bytes> report = reports.Take(report_length)) {
      ByteReader fields(*report);
      const auto header = fields.Read<HidReportHeader>();
      const auto data = header ? fields.Take(header->count) : std::nullopt;
      if (!data) return kErrNotTransacted;
      if (Equal(*data, kBusy)) continue;

      const bool fits = CopyBytes(out.subspan(total), *data);
      total += Size32(*data);
      if (!fits) {
        *reply_length = total + kOverflowAllowance;
        return ERROR_NOT_ENOUGH_MEMORY;
      }
      if (header->total_high & HidReportHeader::kLast) {
        *reply_length = total;
        return kOk;
      }
    }
  }
}

}  // namespace Zemba
