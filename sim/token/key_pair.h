// A key pair as the token stores it, and what it can do with one. Input that a key cannot work on
// is refused.
#pragma once

#include <map>

#include "sim/token/apdu.h"

namespace sim::card {

enum KeyType : uint8_t { kRsa1024 = 0x10, kRsa2048 = 0x20, kSm2 = 0x84 };

enum ItemTag : uint8_t {
  kModulus = 1,
  kExponent = 2,
  kPrimeP = 4,
  kPrimeQ = 5,
  kCoefficient = 6,
  kExponentP = 7,
  kExponentQ = 8,
  kPoint = 1,  // X, Y
  kScalar = 4,
};

// Stored in the form in which it is imported: the type, then items of tag, length and value.
struct KeyPair {
  uint8_t type;
  std::map<uint8_t, Buffer> items;

  static KeyPair Parse(View bytes);
  Buffer Bytes() const;

  bool IsSm2() const { return type == kSm2; }
  bool HasPrivatePart() const { return items.contains(IsSm2() ? kScalar : kPrimeP); }
  View Item(ItemTag tag) const;
};

enum class Padding { kNone, kPkcs1 };

KeyPair GenerateRsa(KeyType type);

// Refuses a key whose numbers do not belong together, or whose first prime is the smaller.
void CheckRsa(const KeyPair& key);

Buffer RsaEncrypt(const KeyPair& key, Padding padding, View data);
Buffer RsaDecrypt(const KeyPair& key, Padding padding, View data);

// With a `digest`, `data` is its value and gets a DigestInfo. Without, it is padded as it is.
Buffer RsaSign(const KeyPair& key, const char* digest, View data);

inline constexpr size_t kSm2NumberSize = 32;
inline constexpr size_t kSm2PointSize = 1 + 2 * kSm2NumberSize;
inline constexpr size_t kSm2HashSize = 32;

KeyPair GenerateSm2();
void CheckSm2(const KeyPair& key);

// 04, X, Y.
Buffer Sm2PublicPoint(const KeyPair& key);

// A signature is r, s.
Buffer Sm2Sign(const KeyPair& key, View digest);
bool Sm2Verify(const KeyPair& key, View digest, View signature);

// A ciphertext is C1, C2, C3 (GB/T 32918.4).
Buffer Sm2Encrypt(const KeyPair& key, View message);
Buffer Sm2Decrypt(const KeyPair& key, View ciphertext);

// The message of a ciphertext that has not reached its C3 yet.
Buffer Sm2DecryptUnchecked(const KeyPair& key, View start);

}  // namespace sim::card
