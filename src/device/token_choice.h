// For a caller that lets its user choose a token and shows it to them. No export gets here.
#pragma once

#include <cstdint>

namespace Zemba {

// Shows what `block` holds. Bit 31 of the result means failure.
using TokenCallback = uint32_t (*)(uint32_t reason, void* block);

struct TokenDescription {
  const char* label;
  const char* serial;
};

inline constexpr uint32_t kReasonChooseToken = 1;
struct TokenChoice {
  uint32_t chosen;  // an index, which the callback sets
  uint32_t count;
  const TokenDescription* tokens;
};

inline constexpr uint32_t kReasonReportRetries = 4;
struct RetryReport {
  const char* label;
  const uint8_t* tries_left;
};

// Finds the token of `wanted_class` (0: of any). `choose` is asked only if there are several.
uint32_t SelectTokenDevice(uint32_t reserved, TokenCallback choose, uint32_t wanted_class,
                           uint32_t* id);

uint32_t ReportLabelAndRetries(uint32_t reserved, TokenCallback report, uint32_t id);

}  // namespace Zemba
