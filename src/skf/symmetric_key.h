// A session key, and the one cipher operation that it serves at a time.
#pragma once

#include <array>
#include <cstdint>

#include "common/critical_section.h"
#include "common/secret.h"
#include "crypto/soft_cipher.h"
#include "zemba/skf.h"

namespace Zemba {

// The driver's flags for a cipher of the token, else a SoftCipherId; 0 if there is no such cipher.
uint32_t MapCipherAlgorithm(ULONG algorithm, bool* on_token);
uint32_t SymmetricKeyLength(ULONG algorithm);

// Fewer than the two above know.
bool IsSessionKeyAlgorithm(ULONG algorithm);

// In place, from a zero IV. Returns the length of the plaintext, or 0.
int SoftwareDecrypt(SoftCipherId id, MutableBytes data, Bytes key, bool padding);

class SymmetricKeyRecord {
 public:
  enum Direction { kEncrypt, kDecrypt };
  enum Steps { kUpdate, kFinal, kUpdateAndFinal };

  SymmetricKeyRecord(uint32_t device_id, ULONG algorithm, const uint8_t* key);

  ULONG Start(Direction direction, const BLOCKCIPHERPARAM& parameters);

  // With a null or a small `out` the cipher stays where it was.
  ULONG Run(Direction direction, Steps steps, Bytes in, BYTE* out, ULONG* out_length);

  // From a zero IV.
  ULONG DecryptWhole(Bytes in, bool padding, SecretBytes* plain);

 private:
  static constexpr size_t kTokenBlockSize = 16;
  using ChainingValue = std::array<uint8_t, kTokenBlockSize>;

  bool IsPadded() const { return padding_type_ == 1; }
  size_t SizeToAskFor(Direction direction, Steps steps, size_t in_size) const;
  ULONG RunInSoftware(Direction direction, Steps steps, Bytes in, BYTE* out, ULONG* out_length);
  ULONG RunOnToken(Direction direction, Bytes in, BYTE* out, ULONG* out_length);
  bool RunChunkOnToken(Direction direction, MutableBytes chunk, ChainingValue& chain) const;

  const uint32_t device_id_;
  const uint32_t key_length_;
  bool on_token_ = false;
  const uint32_t code_;
  SecretArray<32> key_;  // SM1 on the token takes the zeros behind the key too

  CCriticalSection lock_;
  ULONG padding_type_ = 0;
  bool finished_ = false;
  size_t last_update_size_ = 0;
  ChainingValue chain_{};  // for the token, which starts each command from zeros
  UniqueCipher cipher_;
  Direction cipher_direction_ = kEncrypt;
};

}  // namespace Zemba
