// Builds commands (ISO 7816-4). Many carry a PIN or a key, so all are wiped when they are freed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "common/secret.h"

namespace Zemba {

// Class, instruction, P1, P2.
using CommandHeader = std::array<uint8_t, 4>;

// What one byte can count or name. Callers refuse more before they build a command.
inline constexpr size_t kMaxByte = 0xFF;

// The header and Le.
SecretBytes BareCommand(const CommandHeader& header, uint8_t expected = 0);

// The header, a one-byte Lc and the pieces of the data.
SecretBytes ShortCommand(const CommandHeader& header, std::initializer_list<Bytes> data);

// The same with a three-byte Lc.
SecretBytes ExtendedCommand(const CommandHeader& header, std::initializer_list<Bytes> data);

// A few bytes of a command's data.
template <typename... Values>
constexpr auto ByteString(Values... values) {
  return std::array<uint8_t, sizeof...(values)>{static_cast<uint8_t>(values)...};
}

}  // namespace Zemba
