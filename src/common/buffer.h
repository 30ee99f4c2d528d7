#pragma once

#include <cstdint>

#include "common/secret.h"

namespace UTL {

// A growable byte buffer with two zero bytes behind its contents. It is wiped when it is freed.
class CBuffer {
 public:
  // Room for `length` bytes, which are its contents if `bytes` is not null.
  CBuffer(const uint8_t* bytes, uint32_t length);
  virtual ~CBuffer() = default;

  // Makes room for `length` bytes. When memory runs out the buffer is left empty.
  bool Grow(uint32_t length);

  uint8_t* Data() { return block_.data(); }
  uint32_t Length() const { return length_; }
  uint32_t Capacity() const { return Zemba::Size32(block_); }

 private:
  Zemba::SecretBytes block_;
  uint32_t length_ = 0;
};

}  // namespace UTL
