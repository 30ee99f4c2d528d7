// The token key blob, in which keys cross between the layers: a row of equal slots, of which the
// first holds a header and each further one a big-endian number, from the slot's first byte on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/bytes.h"

namespace Zemba {

inline constexpr uint32_t kKeyPairMagic = 0x3920454D;    // "ME 9"
inline constexpr uint32_t kPublicKeyMagic = 0x3320454D;  // "ME 3"

// With the header's.
inline constexpr size_t kKeyPairSlots = 9;
inline constexpr size_t kPublicKeySlots = 3;

// The sizes between the SKF layer and the driver.
inline constexpr size_t kKeySlotSize = 256;
inline constexpr size_t kKeyPairBlobSize = kKeyPairSlots * kKeySlotSize;
inline constexpr size_t kPublicKeyBlobSize = kPublicKeySlots * kKeySlotSize;

enum KeySlot : size_t {
  kSlotModulus = 1,
  kSlotPublicExponent = 2,
  kSlotPrivateExponent = 3,
  kSlotPrime1 = 4,
  kSlotPrime2 = 5,
  kSlotExponent1 = 6,
  kSlotExponent2 = 7,
  kSlotCoefficient = 8,

  kSlotSm2Point = 1,  // X | Y; in a public key, behind one byte that gives the point's format
  kSlotSm2PrivateKey = 4,
};

// The start of slot 0.
struct TokenKeyBlob {
  uint32_t magic;
  uint32_t lengths[kKeyPairSlots - 1];  // of the components in slots 1 to 8
};
static_assert(sizeof(TokenKeyBlob) == 36);

// In all of these `blob` is the whole blob and no more: its size and its magic give the slot size.

// 0 if there is not even a header.
uint32_t KeyBlobMagic(Bytes blob);

// Nothing if the magic is unknown, there is no such slot, or the length exceeds it.
std::optional<Bytes> KeyBlobComponent(Bytes blob, KeySlot slot);

// Writes a header with every length 0. Fails if the slots would be too small for it.
bool StartKeyBlob(MutableBytes blob, uint32_t magic);

// Fails, changing nothing, if `component` does not fit. The rest of the slot stays as it is.
bool PutKeyBlobComponent(MutableBytes blob, KeySlot slot, Bytes component);

}  // namespace Zemba
