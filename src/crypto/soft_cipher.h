// Symmetric ciphers chosen by number. Results are 1 for success and 0 for failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/bytes.h"

namespace Zemba {

enum SoftCipherId : uint32_t {
  kCipherNone = 0,
  kCipherDesCbc = 1,
  kCipherDesEcb = 2,
  kCipherDesOfb = 3,
  kCipherDesCfb = 4,
  kCipherDesEdeCbc = 5,  // triple DES with two keys
  kCipherDesEdeEcb = 6,
  kCipherDesEdeOfb = 7,
  kCipherDesEdeCfb = 8,
  kCipherDesEde3Cbc = 9,  // triple DES with three keys
  kCipherDesEde3Ecb = 10,
  kCipherDesEde3Ofb = 11,
  kCipherDesEde3Cfb = 12,
  kCipherRc2Cbc = 13,
  kCipherRc2Ecb = 14,
  kCipherRc2Ofb = 15,
  kCipherRc2Cfb = 16,
  kCipherRc4 = 17,
  kCipherSm4Cbc = 23,
  kCipherSm4Ecb = 24,
};

inline constexpr size_t kMaxCipherBlockSize = 16;

// A running cipher. Its owner wipes it, and may outlive every static object of this layer.
struct SoftCipher;
struct SoftCipherDeleter {
  void operator()(SoftCipher* cipher) const;
};
using UniqueCipher = std::unique_ptr<SoftCipher, SoftCipherDeleter>;

// The cipher takes what it needs from the start of `key` and `iv`, and fails if they are shorter;
// an empty `iv` stands for zeros. `padding` is that of PKCS #5. Leaves `cipher` null on failure.
int Crypto_EncryptInit(UniqueCipher* cipher, SoftCipherId id, Bytes key, Bytes iv, bool padding);
int Crypto_DecryptInit(UniqueCipher* cipher, SoftCipherId id, Bytes key, Bytes iv, bool padding);

// The same, with no padding unless it is asked for.
int Crypto_EncryptCreate(UniqueCipher* cipher, SoftCipherId id, Bytes key, Bytes iv,
                         bool padding = false);
int Crypto_DecryptCreate(UniqueCipher* cipher, SoftCipherId id, Bytes key, Bytes iv,
                         bool padding = false);

// A cipher that goes on from the same point, or null.
UniqueCipher Crypto_CloneCipher(const SoftCipher& cipher);

// How many bytes of its output the next step may touch. It may deliver fewer.
size_t Crypto_CipherUpdateRoom(const SoftCipher& cipher, size_t in_length);
size_t Crypto_CipherFinalRoom(const SoftCipher& cipher);

// With less room than that, a step fails and writes nothing. `out` may overlap `in`.
int Crypto_EncryptUpdate(SoftCipher* cipher, MutableBytes out, uint32_t* out_length, Bytes in);
int Crypto_DecryptUpdate(SoftCipher* cipher, MutableBytes out, uint32_t* out_length, Bytes in);

// With a null `out` or `out_length` the cipher is only dropped: the result is 1 and nothing has
// been checked. Decryption does the same when `*out_length` is 0 ON ENTRY.
int Crypto_EncryptFinal(UniqueCipher cipher, MutableBytes out, uint32_t* out_length);
int Crypto_DecryptFinal(UniqueCipher cipher, MutableBytes out, uint32_t* out_length);

// A key and an IV for the cipher from one unsalted pass of MD5. Returns the key's length, or 0.
int Crypto_DeriveKeyFromPassword(SoftCipherId id, Bytes password, MutableBytes key,
                                 MutableBytes iv);

}  // namespace Zemba
