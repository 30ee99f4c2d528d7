// Messages to and from a HID token, cut into reports of a fixed length.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/bytes.h"

namespace Zemba {

// What every report starts with. Its data and its padding follow.
struct HidReportHeader {
  static constexpr uint8_t kLast = 0x80;

  uint8_t report_id;
  uint8_t total_high;  // of the message's length, plus kLast in its last report
  uint8_t total_low;
  uint8_t sequence;
  uint8_t count;  // of the data bytes in this report
};
static_assert(sizeof(HidReportHeader) == 5);

// In both, `device` is open for overlapped I/O and `report_length` exceeds the header.
uint32_t HidWriteReports(HANDLE device, size_t report_length, Bytes message);
uint32_t HidReadReports(HANDLE device, size_t report_length, uint8_t* reply,
                        uint32_t* reply_length);

}  // namespace Zemba
