#include "skf/blobs.h"

#include <algorithm>

namespace Zemba {
namespace {

// Peers read the whole field, and some refuse it unless the bytes before the number are zero.
void PutNumber(MutableBytes field, Bytes number) {
  std::ranges::fill(field, 0);
  CopyRightAligned(field, number);
}

}  // namespace

void PutSm2Pair(Bytes pair, BYTE (&first)[64], BYTE (&second)[64]) {
  PutNumber(first, pair.first(kSm2NumberSize));
  PutNumber(second, pair.subspan(kSm2NumberSize, kSm2NumberSize));
}

ByteVector Sm2Pair(const BYTE (&first)[64], const BYTE (&second)[64]) {
  ByteVector pair;
  Append(pair, Sm2Number(first), Sm2Number(second));
  return pair;
}

std::optional<Bytes> CipherText(const ECCCIPHERBLOB& blob) {
  const ULONG length = blob.CipherLen;
  if (length > kMaxSm2MessageSize) return std::nullopt;
  return Bytes(reinterpret_cast<const uint8_t*>(&blob) + kCipherBlobHeadSize, length);
}

std::optional<ByteVector> RawSm2Cipher(const ECCCIPHERBLOB& blob) {
  const std::optional<Bytes> text = CipherText(blob);
  if (!text) return std::nullopt;
  ByteVector raw = {kSm2UncompressedPoint};
  Append(raw, Sm2Pair(blob.XCoordinate, blob.YCoordinate), *text, blob.HASH);
  return raw;
}

void PutRawSm2Cipher(Bytes raw, ECCCIPHERBLOB* blob) {
  const Bytes text = raw.subspan(kSm2EncodedPointSize, raw.size() - kSm2CipherOverhead);
  PutSm2Pair(raw.subspan(1), blob->XCoordinate, blob->YCoordinate);
  CopyBytes(blob->HASH, raw.last(kSm3DigestSize));
  blob->CipherLen = Size32(text);
  CopyBytes({reinterpret_cast<uint8_t*>(blob) + kCipherBlobHeadSize, text.size()}, text);
}

void PutEccPublicKey(Bytes point, ECCPUBLICKEYBLOB* blob) {
  blob->BitLen = kSm2Bits;
  PutSm2Pair(point, blob->XCoordinate, blob->YCoordinate);
}

void PutRsaPublicKey(Bytes modulus, RSAPUBLICKEYBLOB* blob) {
  blob->AlgID = SGD_RSA;
  blob->BitLen = Size32(modulus) * 8;
  PutNumber(blob->Modulus, modulus);
  CopyBytes(blob->PublicExponent, kRsaExponent);
}

std::optional<RsaPublicNumbers> RsaPublicKey(const RSAPUBLICKEYBLOB* blob) {
  const std::optional<Bytes> modulus = RsaModulus(blob);
  if (!modulus) return std::nullopt;
  const uint32_t exponent = LoadBe32(blob->PublicExponent);
  if (exponent < 3 || exponent % 2 == 0) return std::nullopt;
  return RsaPublicNumbers{*modulus, blob->PublicExponent};
}

}  // namespace Zemba
