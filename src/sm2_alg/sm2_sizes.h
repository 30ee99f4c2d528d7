// The sizes of SM2's values as they travel between the layers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zemba {

inline constexpr size_t kSm3DigestSize = 32;

// A coordinate, a private key, r or s.
inline constexpr size_t kSm2NumberSize = 32;

// 04 | X | Y
inline constexpr uint8_t kSm2UncompressedPoint = 0x04;
inline constexpr size_t kSm2EncodedPointSize = 1 + 2 * kSm2NumberSize;

inline constexpr size_t kSm2SignatureSize = 2 * kSm2NumberSize;
inline constexpr size_t kSm2MaxDerSignatureSize = 72;

// What a ciphertext has beyond its message: exactly in the raw form, at most in DER.
inline constexpr size_t kSm2CipherOverhead = kSm2EncodedPointSize + kSm3DigestSize;
inline constexpr size_t kSm2DerCipherOverhead = 116;

// An identity's length is hashed as a 16-bit count of bits.
inline constexpr size_t kSm2MaxIdSize = 0xFFFF / 8;

}  // namespace Zemba
