// Keeps a PIN from lying in memory as plain text: each of its bytes becomes four, under a key.
// This is a disguise, not a cipher.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "driver/device_context.h"

namespace Zemba {

inline constexpr size_t kScrambledByteSize = 4;

// Both return the length that they wrote, which is 0 if `out` is too small.
uint32_t ScramblePin(const PinScrambleKey& key, Bytes pin, MutableBytes out);
uint32_t UnscramblePin(const PinScrambleKey& key, Bytes scrambled, MutableBytes out);

}  // namespace Zemba
