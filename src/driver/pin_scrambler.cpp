#include "driver/pin_scrambler.h"

#include <array>

#include "common/secret.h"

namespace Zemba {
namespace {

using Column = SecretArray<kScrambledByteSize>;
using MatrixRow = std::array<uint8_t, kScrambledByteSize>;

// In the field of AES (FIPS 197).
uint8_t GfMul(uint8_t x, uint8_t c) {
  constexpr uint8_t kReduction = 0x1B;
  uint8_t product = 0;
  for (; c != 0; c >>= 1) {
    if ((c & 1) != 0) product ^= x;
    x = static_cast<uint8_t>(x << 1 ^ (x >> 7) * kReduction);
  }
  return product;
}

// Each further row of the matrix is the one above it, rotated.
void Multiply(const MatrixRow& first_row, Column& column) {
  Column product;
  for (size_t row = 0; row < product.size(); ++row) {
    for (size_t i = 0; i < first_row.size(); ++i) {
      product[row] ^= GfMul(column[(row + i) % column.size()], first_row[i]);
    }
  }
  column = product;
}

void MixColumn(Column& column) { Multiply({2, 3, 1, 1}, column); }
void InvMixColumn(Column& column) { Multiply({14, 11, 13, 9}, column); }

uint8_t Mask(const PinScrambleKey& key, size_t position) {
  return key[position] ^ key[position + kScrambledByteSize];
}

void ScrambleByte(uint8_t byte, const PinScrambleKey& key, MutableBytes out) {
  Column column;
  for (size_t i = 0; i < column.size(); ++i) column[i] = (byte & 0x03 << 2 * i) ^ Mask(key, i);
  InvMixColumn(column);
  CopyBytes(out, column);
}

uint8_t UnscrambleByte(Bytes in, const PinScrambleKey& key) {
  Column column;
  CopyBytes(column, in);
  MixColumn(column);
  uint8_t byte = 0;
  for (size_t i = 0; i < column.size(); ++i) byte += column[i] ^ Mask(key, i);
  return byte;
}

}  // namespace

uint32_t ScramblePin(const PinScrambleKey& key, Bytes pin, MutableBytes out) {
  if (pin.size() > out.size() / kScrambledByteSize) return 0;
  for (size_t i = 0; i < pin.size(); ++i) {
    ScrambleByte(pin[i], key, out.subspan(i * kScrambledByteSize));
  }
  return static_cast<uint32_t>(pin.size() * kScrambledByteSize);
}

uint32_t UnscramblePin(const PinScrambleKey& key, Bytes scrambled, MutableBytes out) {
  const size_t length = scrambled.size() / kScrambledByteSize;
  if (length > out.size()) return 0;
  for (size_t i = 0; i < length; ++i) {
    out[i] = UnscrambleByte(scrambled.subspan(i * kScrambledByteSize, kScrambledByteSize), key);
  }
  return static_cast<uint32_t>(length);
}

}  // namespace Zemba
