// Bytes that end where a page begins that no one may touch, so that reading one byte beyond them
// crashes the reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/support/hex.h"

namespace test {

class Guarded {
 public:
  explicit Guarded(const Buffer& bytes);
  ~Guarded();
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  const uint8_t* data() const { return data_; }

 private:
  void* pages_ = nullptr;
  size_t size_ = 0;
  const uint8_t* data_ = nullptr;
};

}  // namespace test
