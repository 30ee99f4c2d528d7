// Bytes travel as spans, and whatever comes from outside is taken apart by a bounded reader.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Zemba {

static_assert(std::endian::native == std::endian::little,
              "The layouts on the token and in shared memory are read as structures.");

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;
using ByteVector = std::vector<uint8_t>;

// A type whose bytes are all of its value: a number, or a layout without padding or pointers.
template <typename T>
concept Layout =
    std::has_unique_object_representations_v<T> && !std::is_pointer_v<T> && std::is_trivial_v<T>;

template <Layout T>
Bytes BytesOf(const T& value) {
  return {reinterpret_cast<const uint8_t*>(&value), sizeof value};
}

template <Layout T>
MutableBytes MutableBytesOf(T& value) {
  return {reinterpret_cast<uint8_t*>(&value), sizeof value};
}

inline Bytes AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline uint32_t Size32(Bytes bytes) { return static_cast<uint32_t>(bytes.size()); }

// Not for secrets: the time it takes tells where they differ.
inline bool Equal(Bytes a, Bytes b) { return std::ranges::equal(a, b); }

// Copies `from` to the start of `to`, which it may overlap. Copies nothing if it does not fit.
inline bool CopyBytes(MutableBytes to, Bytes from) {
  if (from.size() > to.size()) return false;
  if (!from.empty()) std::memmove(to.data(), from.data(), from.size());
  return true;
}

// The same to the end of `to`, where a big-endian number belongs in a wider field.
inline bool CopyRightAligned(MutableBytes to, Bytes from) {
  return from.size() <= to.size() && CopyBytes(to.last(from.size()), from);
}

// The first `limit` bytes, or all if there are fewer.
template <typename Byte>
std::span<Byte> AtMost(std::span<Byte> bytes, size_t limit) {
  return bytes.first(std::min(bytes.size(), limit));
}

// Appends each piece to a vector of bytes.
template <typename Vector, typename... Pieces>
void Append(Vector& to, const Pieces&... pieces) {
  for (const Bytes piece : {Bytes(pieces)...}) {
    const size_t end = to.size();
    to.resize(end + piece.size());
    CopyBytes(MutableBytes(to).subspan(end), piece);
  }
}

constexpr uint8_t HighByte(size_t value) { return static_cast<uint8_t>(value >> 8); }
constexpr uint8_t LowByte(size_t value) { return static_cast<uint8_t>(value); }

constexpr uint16_t LoadBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

constexpr uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

constexpr void StoreBe32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

// Takes pieces off the front of a byte string. A piece that is not all there is not taken.
class ByteReader {
 public:
  explicit ByteReader(Bytes bytes) : rest_(bytes) {}

  std::optional<Bytes> Take(size_t size) {
    if (size > rest_.size()) return std::nullopt;
    const Bytes piece = rest_.first(size);
    rest_ = rest_.subspan(size);
    return piece;
  }

  // A little-endian number, or a structure of them.
  template <Layout T>
  std::optional<T> Read() {
    const std::optional<Bytes> piece = Take(sizeof(T));
    if (!piece) return std::nullopt;
    T value;
    std::memcpy(&value, piece->data(), sizeof value);
    return value;
  }

  Bytes Rest() const { return rest_; }
  bool AtEnd() const { return rest_.empty(); }

 private:
  Bytes rest_;
};

}  // namespace Zemba
