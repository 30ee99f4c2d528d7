// Where the numbers lie in the blobs of GM/T 0016.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "common/bytes.h"
#include "sm2_alg/sm2_sizes.h"
#include "zemba/skf.h"

namespace Zemba {

inline constexpr ULONG kSm2Bits = 256;
inline constexpr size_t kMaxSm2MessageSize = 400;
inline constexpr std::array<uint8_t, 4> kRsaExponent = {0x00, 0x01, 0x00, 0x01};

constexpr bool IsRsaKeySize(size_t bits) { return bits == 1024 || bits == 2048; }

// The SM2 number in a field of 64 bytes.
template <typename Byte>
std::span<Byte> Sm2Number(Byte (&field)[2 * kSm2NumberSize]) {
  return std::span<Byte>(field).last(kSm2NumberSize);
}

// Splits X | Y or r | s over two such fields, zeros before each number, and joins them again.
void PutSm2Pair(Bytes pair, BYTE (&first)[64], BYTE (&second)[64]);
ByteVector Sm2Pair(const BYTE (&first)[64], const BYTE (&second)[64]);

// What an ECCCIPHERBLOB holds before Cipher: the point, the hash and CipherLen. The host's
// allocation runs on beyond the one byte of Cipher that the structure declares.
inline constexpr size_t kCipherBlobHeadSize = offsetof(ECCCIPHERBLOB, Cipher);

// Nothing if the blob claims more than kMaxSm2MessageSize.
std::optional<Bytes> CipherText(const ECCCIPHERBLOB& blob);

// To and from 04 | x1 | y1 | C2 | C3.
std::optional<ByteVector> RawSm2Cipher(const ECCCIPHERBLOB& blob);
void PutRawSm2Cipher(Bytes raw, ECCCIPHERBLOB* blob);

// Both write every byte of the blob.
void PutEccPublicKey(Bytes point, ECCPUBLICKEYBLOB* blob);
void PutRsaPublicKey(Bytes modulus, RSAPUBLICKEYBLOB* blob);

// Nothing if there is no blob, its key is of another size than we know, or its modulus is none
// that a key pair has: an even one, or one whose top byte is zero, which gives blocks shorter than
// BitLen says (so also 0 and 1). Such a key fails only once the work is done.
template <typename RsaBlob>
std::optional<Bytes> RsaModulus(const RsaBlob* blob) {
  if (blob == nullptr || !IsRsaKeySize(blob->BitLen)) return std::nullopt;
  const Bytes modulus = Bytes(blob->Modulus).last(blob->BitLen / 8);
  if (modulus.front() == 0 || modulus.back() % 2 == 0) return std::nullopt;
  return modulus;
}

struct RsaPublicNumbers {
  Bytes modulus;
  Bytes exponent;
};

// What a host's public key is to be used with: nothing if RsaModulus finds nothing, or if its
// exponent is even or below 3. Under 1 a message would leave padded but in the clear, and a padded
// block would pass for a signature; under an even one no private key undoes the block.
std::optional<RsaPublicNumbers> RsaPublicKey(const RSAPUBLICKEYBLOB* blob);

}  // namespace Zemba
