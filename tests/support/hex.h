// Bytes as tests write and compare them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace test {

using Buffer = std::vector<uint8_t>;

// "00 A4 0000" -> {0x00, 0xA4, 0x00, 0x00}.
inline Buffer Hex(std::string_view text) {
  std::string digits(text);
  std::erase(digits, ' ');
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd number of digits: " + digits);
  Buffer bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

inline std::string ToHex(std::span<const uint8_t> bytes) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  for (const uint8_t byte : bytes) text += {kDigits[byte >> 4], kDigits[byte & 0x0F]};
  return text;
}

inline Buffer ToBuffer(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }
inline Buffer Text(std::string_view text) { return {text.begin(), text.end()}; }

// Bytes that differ with their position and with `seed`, so that a misplaced piece shows.
inline Buffer Pattern(size_t size, uint32_t seed = 0) {
  Buffer bytes(size);
  for (uint8_t& byte : bytes) {
    seed = seed * 1664525 + 1013904223;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

inline void Overwrite(Buffer& file, size_t offset, const Buffer& bytes) {
  for (const uint8_t byte : bytes) file.at(offset++) = byte;
}

inline Buffer Slice(const Buffer& bytes, size_t offset, size_t size) {
  if (offset + size > bytes.size()) throw std::out_of_range("a slice beyond the end");
  return ToBuffer(std::span(bytes).subspan(offset, size));
}

// Whether eight bytes in a row of `secret` appear in `bytes`: a secret that travels in pieces is
// given away by each of them.
inline bool Reveals(const Buffer& bytes, const Buffer& secret) {
  const size_t piece = std::min<size_t>(8, secret.size());
  for (size_t at = 0; at + piece <= secret.size(); ++at) {
    const auto start = secret.begin() + static_cast<std::ptrdiff_t>(at);
    const auto end = start + static_cast<std::ptrdiff_t>(piece);
    if (std::search(bytes.begin(), bytes.end(), start, end) != bytes.end()) return true;
  }
  return false;
}

template <typename... Pieces>
Buffer Join(const Pieces&... pieces) {
  Buffer bytes;
  const auto append = [&bytes](const auto& piece) {
    for (const auto byte : piece) bytes.push_back(byte);
  };
  (append(pieces), ...);
  return bytes;
}

}  // namespace test
