// How texts come from the host, and how results go to it.
#pragma once

#include <cstring>
#include <optional>
#include <string_view>

#include "common/bytes.h"
#include "zemba/skf.h"

namespace Zemba {

// Nothing if `text` is null or longer than `limit`. No more is read than it takes to tell.
inline std::optional<std::string_view> HostText(const char* text, size_t limit) {
  if (text == nullptr) return std::nullopt;
  const size_t length = strnlen(text, limit + 1);
  return length <= limit ? std::optional(std::string_view(text, length)) : std::nullopt;
}

// The result of the call if it ends here, as a size query or for want of room for `size` bytes.
inline std::optional<ULONG> AnswerIfNoRoom(size_t size, const void* out, ULONG* out_length) {
  if (out_length == nullptr) return SAR_INVALIDPARAMERR;
  if (out != nullptr && *out_length >= size) return std::nullopt;
  *out_length = static_cast<ULONG>(size);
  return out == nullptr ? SAR_OK : SAR_BUFFER_TOO_SMALL;
}

// Gives the host `result`, or its size.
inline ULONG Deliver(Bytes result, void* out, ULONG* out_length) {
  if (const auto answer = AnswerIfNoRoom(result.size(), out, out_length)) return *answer;
  CopyBytes({static_cast<uint8_t*>(out), result.size()}, result);
  *out_length = Size32(result);
  return SAR_OK;
}

}  // namespace Zemba
