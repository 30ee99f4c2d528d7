// Holders for PINs and keys, which leave nothing behind in freed memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/bytes.h"

namespace Zemba {

// Zeroes in a way that the optimiser cannot drop. Returns `buffer`.
void* SecureZero(void* buffer, size_t size);

inline void SecureZero(MutableBytes bytes) { SecureZero(bytes.data(), bytes.size()); }

template <typename T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() = default;
  template <typename U>
  explicit WipingAllocator(const WipingAllocator<U>&) {}

  T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* block, size_t count) {
    SecureZero(block, count * sizeof(T));
    std::allocator<T>().deallocate(block, count);
  }
  bool operator==(const WipingAllocator&) const = default;
};

using SecretBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

inline SecretBytes ToSecret(Bytes bytes) { return {bytes.begin(), bytes.end()}; }

// Starts and ends as zeros.
template <size_t N>
struct SecretArray : std::array<uint8_t, N> {
  SecretArray() : std::array<uint8_t, N>{} {}
  SecretArray(const SecretArray&) = default;
  SecretArray& operator=(const SecretArray&) = default;
  ~SecretArray() { SecureZero(this->data(), N); }
};

}  // namespace Zemba
