#include "common/buffer.h"

#include <limits>
#include <new>

namespace UTL {
namespace {

constexpr uint32_t kSpareBytes = 2;

}  // namespace

CBuffer::CBuffer(const uint8_t* bytes, uint32_t length) {
  if (!Grow(length) || bytes == nullptr) return;
  Zemba::CopyBytes(block_, {bytes, length});
  length_ = length;
}

bool CBuffer::Grow(uint32_t length) {
  const uint64_t needed = uint64_t{length} + kSpareBytes;
  uint64_t capacity = block_.empty() ? needed : block_.size();
  while (capacity < needed) capacity *= 2;
  try {
    if (capacity > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
    block_.resize(static_cast<size_t>(capacity));
    return true;
  } catch (const std::bad_alloc&) {
    block_ = Zemba::SecretBytes();
    length_ = 0;
    return false;
  }
}

}  // namespace UTL
