// Random bytes, digests and block ciphers, from libcrypto.
#pragma once

#include <memory>

#include "sim/token/apdu.h"

namespace sim::card {

template <auto Free>
struct Freer {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};

template <typename T, auto Free>
using Owned = std::unique_ptr<T, Freer<Free>>;

enum class Direction { kDecrypt, kEncrypt };

inline constexpr size_t kDesBlockSize = 8;
inline constexpr size_t kTripleDesKeySize = 16;

Buffer RandomBytes(size_t size);
Buffer Digest(const char* algorithm, View data);

// Whole blocks, from a zero IV.
Buffer Cipher(const char* algorithm, Direction direction, View key, View data);

// ECB: DES under a key of 8 bytes, two-key triple DES under one of 16.
Buffer Des(Direction direction, View key, View data);

}  // namespace sim::card
