// The results of the device layer as the host is told them.
#pragma once

#include <cstdint>

#include "common/results.h"
#include "zemba/skf.h"

namespace Zemba {

constexpr ULONG ToSar(uint32_t result, ULONG failure = SAR_FAIL) {
  return result == kOk ? SAR_OK : failure;
}

constexpr ULONG PinResultToSar(uint32_t result) {
  switch (result) {
    case kOk:
      return SAR_OK;
    case kErrWrongPin:
      return SAR_PIN_LOCKED;
    case kErrPinpadCancelled:
      return SAR_PIN_ENTRY_CANCELLED;
    case kErrPinpadTimeout:
      return SAR_TIMEOUTERR;
    case kErrPinpadRefused:
      return SAR_PIN_ENTRY_FAILED;
    default:
      return (result & ~kTriesLeftMask) == kErrWrongPin ? SAR_PIN_INCORRECT : SAR_UNKNOWNERR;
  }
}

}  // namespace Zemba
