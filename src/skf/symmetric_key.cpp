/*
 * Runs block ciphers under a session key, on the token or in software, as the algorithm's row in
 * one table decides. A record is set up by Start() and then fed through Run(), which picks the
 * path. The software path keeps its state in a cipher object, the token path in a chaining value
 * carried from call to call. A result that does not fit the host's buffer leaves that state as it
 * was, so the call can be repeated with more room. After a finishing step the record takes no data
 * until Start() is called again.
 */
#include "skf/symmetric_key.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "device/key_commands.h"
#include "skf/host_buffers.h"

namespace Zemba {
namespace {

// Has to be a multiple of the token's block size, or RunOnToken() would cut a block in two.
constexpr size_t kTokenChunkSize = 512;
constexpr size_t kNominalFinalSize = 32;

struct Algorithm {
  ULONG id;
  uint32_t code;
  uint32_t key_length;
  enum { kOnToken, kInSoftware, kRefused } use;
};

// Refused rows keep their code and key length, so a nonzero SymmetricKeyLength() does not mean
// that a session key may use the algorithm. IsSessionKeyAlgorithm() decides that.
constexpr Algorithm kAlgorithms[] = {
    {SGD_SM1_ECB, kCipherSm1 | kCipherEcb, 16, Algorithm::kOnToken},
    {SGD_SM1_CBC, kCipherSm1 | kCipherCbc, 16, Algorithm::kOnToken},
    {SGD_SSF33_ECB, kCipherSsf33 | kCipherEcb, 16, Algorithm::kOnToken},
    {SGD_SSF33_CBC, kCipherSsf33 | kCipherCbc, 16, Algorithm::kOnToken},
    {SGD_SM4_ECB, kCipherSm4Ecb, 16, Algorithm::kInSoftware},
    {SGD_SM4_CBC, kCipherSm4Cbc, 16, Algorithm::kInSoftware},
    {0x801, kCipherDesEcb, 8, Algorithm::kRefused},
    {SGD_DES_CBC, kCipherDesCbc, 8, Algorithm::kInSoftware},
    {0x804, kCipherDesCfb, 8, Algorithm::kRefused},
    {0x808, kCipherDesOfb, 8, Algorithm::kRefused},
    {0x1001, kCipherDesEde3Ecb, 24, Algorithm::kRefused},
    {SGD_3DES_CBC, kCipherDesEde3Cbc, 24, Algorithm::kInSoftware},
    {0x1004, kCipherDesEde3Cfb, 24, Algorithm::kRefused},
    {0x1008, kCipherDesEde3Ofb, 24, Algorithm::kRefused},
};

Algorithm FindAlgorithm(ULONG id) {
  const auto* found = std::ranges::find(kAlgorithms, id, &Algorithm::id);
  // `use` must be given here: its zero value is kOnToken, so an unknown algorithm would otherwise
  // pass as one the token runs.
  return found != std::end(kAlgorithms) ? *found : Algorithm{.use = Algorithm::kRefused};
}

// Adds one byte at least, so data that fills its blocks gets a whole block more. With blocks of
// 16, 20 bytes become 32, and so do 16.
size_t PaddedSize(size_t size, size_t block) { return (size / block + 1) * block; }

// Expects whole blocks, so that a count within one block cannot reach past the start of the data.
// With blocks of 16, data ending in four bytes of 4 loses those four. A last byte of 0 or 17 is
// refused, and so is empty data.
std::optional<Bytes> WithoutPadding(Bytes data, size_t block) {
  const uint8_t count = data.empty() ? 0 : data.back();
  if (count == 0 || count > block || std::ranges::count(data.last(count), count) != count) {
    return std::nullopt;
  }
  return data.first(data.size() - count);
}

size_t RoomFor(const SoftCipher& cipher, SymmetricKeyRecord::Steps steps, size_t in_size) {
  // Any steps that include the final one may write a further block after the output of the update.
  return Crypto_CipherUpdateRoom(cipher, in_size) +
         (steps != SymmetricKeyRecord::kUpdate ? kMaxCipherBlockSize : 0);
}

// `out` has RoomFor() the steps. Returns what was written. The last step consumes the cipher.
std::optional<uint32_t> RunSoftCipher(UniqueCipher& cipher, SymmetricKeyRecord::Direction direction,
                                      SymmetricKeyRecord::Steps steps, Bytes in, MutableBytes out) {
  const bool encrypt = direction == SymmetricKeyRecord::kEncrypt;
  const auto update = encrypt ? Crypto_EncryptUpdate : Crypto_DecryptUpdate;
  const auto finish = encrypt ? Crypto_EncryptFinal : Crypto_DecryptFinal;
  uint32_t written = 0;
  if (!in.empty() && update(cipher.get(), out, &written, in) != 1) return std::nullopt;
  if (steps == SymmetricKeyRecord::kUpdate) return written;
  // Goes in as the room that is left and comes back as the number of bytes written.
  uint32_t last = kMaxCipherBlockSize;
  // The finishing call takes the cipher over, so it is gone even if this fails. RunInSoftware()
  // then sees null and refuses further data.
  if (finish(std::exchange(cipher, nullptr), out.subspan(written), &last) != 1) return std::nullopt;
  return written + last;
}

}  // namespace

uint32_t MapCipherAlgorithm(ULONG algorithm, bool* on_token) {
  *on_token = FindAlgorithm(algorithm).use == Algorithm::kOnToken;
  return FindAlgorithm(algorithm).code;
}

uint32_t SymmetricKeyLength(ULONG algorithm) { return FindAlgorithm(algorithm).key_length; }

bool IsSessionKeyAlgorithm(ULONG algorithm) {
  return FindAlgorithm(algorithm).use != Algorithm::kRefused;
}

int SoftwareDecrypt(SoftCipherId id, MutableBytes data, Bytes key, bool padding) {
  UniqueCipher cipher;
  if (Crypto_DecryptCreate(&cipher, id, key, {}, padding) != 1) return 0;
  // One block to spare, because the cipher may need more room while it works than the plain text
  // takes in the end. The result then replaces the start of `data`. A return of 0 stands for
  // failure and for an empty plain text alike.
  SecretBytes plain(data.size() + kMaxCipherBlockSize);
  plain.resize(RunSoftCipher(cipher, SymmetricKeyRecord::kDecrypt,
                             SymmetricKeyRecord::kUpdateAndFinal, data, plain)
                   .value_or(0));
  CopyBytes(data, plain);
  return static_cast<int>(plain.size());
}

// `key` must hold the algorithm's full key length. Setting code_ also fills in on_token_, so if
// that member has an initializer in the class, it must be declared before code_ or its initializer
// would overwrite the answer.
SymmetricKeyRecord::SymmetricKeyRecord(uint32_t device_id, ULONG algorithm, const uint8_t* key)
    : device_id_(device_id),
      key_length_(SymmetricKeyLength(algorithm)),
      code_(MapCipherAlgorithm(algorithm, &on_token_)) {
  CopyBytes(key_, {key, key_length_});
}

ULONG SymmetricKeyRecord::Start(Direction direction, const BLOCKCIPHERPARAM& parameters) {
  // Only the token path reads as many bytes as IVLen says, so only there must it be within the
  // field. The software cipher is given the whole IV field.
  if (on_token_ && parameters.IVLen > sizeof parameters.IV) return SAR_INVALIDPARAMERR;
  const CCriticalSectionLock lock(lock_);
  padding_type_ = parameters.PaddingType;
  finished_ = false;
  if (on_token_) {
    CopyBytes(chain_, AtMost(Bytes(parameters.IV, parameters.IVLen), chain_.size()));
    return SAR_OK;
  }
  cipher_direction_ = direction;
  const auto start = direction == kEncrypt ? Crypto_EncryptInit : Crypto_DecryptInit;
  if (start(&cipher_, static_cast<SoftCipherId>(code_), key_, Bytes(parameters.IV),
            padding_type_ != 0) == 1) {
    return SAR_OK;
  }
  return direction == kEncrypt ? SAR_INVALIDHANDLEERR : SAR_FAIL;
}

ULONG SymmetricKeyRecord::Run(Direction direction, Steps steps, Bytes in, BYTE* out,
                              ULONG* out_length) {
  const CCriticalSectionLock lock(lock_);
  // Comes before the test of finished_, so the size can still be asked for after the last step.
  // Nothing in the record changes.
  if (out == nullptr) {
    *out_length = static_cast<ULONG>(SizeToAskFor(direction, steps, in.size()));
    return SAR_OK;
  }
  if (finished_) return SAR_FAIL;
  ULONG rc = SAR_OK;
  if (!on_token_) {
    rc = RunInSoftware(direction, steps, in, out, out_length);
  } else if (steps == kFinal) {
    *out_length = 0;
  } else {
    rc = RunOnToken(direction, in, out, out_length);
  }
  if (rc != SAR_OK) return rc;
  finished_ = steps != kUpdate;
  // Kept for SizeToAskFor(), which has no input to go by when the host asks about the last step of
  // a decryption.
  if (direction == kDecrypt && !in.empty()) last_update_size_ = in.size();
  return SAR_OK;
}

ULONG SymmetricKeyRecord::DecryptWhole(Bytes in, bool padding, SecretBytes* plain) {
  plain->resize(in.size());
  ULONG length = Size32(in);
  // The IV is all zeros, as the fields left out are. Start() discards whatever the record was
  // doing before. `in` must not be empty, because a null output pointer would make Run() answer
  // with a size.
  ULONG rc = Start(kDecrypt, {.IVLen = kTokenBlockSize, .PaddingType = padding ? 1U : 0U});
  if (rc == SAR_OK) rc = Run(kDecrypt, kUpdateAndFinal, in, plain->data(), &length);
  plain->resize(rc == SAR_OK ? length : 0);
  return rc;
}

// Hosts rely on these figures, generous as they are. They only grow where earlier updates have left
// bytes behind that would not fit.
size_t SymmetricKeyRecord::SizeToAskFor(Direction direction, Steps steps, size_t in_size) const {
  size_t size = 0;
  if (steps != kFinal) {
    // Rounds up to the key length and not the block. With SGD_3DES_CBC, 10 bytes count as 24, and
    // kNominalFinalSize makes that 56 if the final step is included.
    size = direction == kEncrypt && IsPadded() ? PaddedSize(in_size, key_length_) : in_size;
  }
  if (on_token_) return size;
  if (direction == kEncrypt && steps != kUpdate) size += kNominalFinalSize;
  if (direction == kDecrypt && steps == kFinal) size = last_update_size_;
  if (!cipher_) return size;
  return std::max(size, steps == kFinal ? Crypto_CipherFinalRoom(*cipher_)
                                        : Crypto_CipherUpdateRoom(*cipher_, in_size));
}

ULONG SymmetricKeyRecord::RunInSoftware(Direction direction, Steps steps, Bytes in, BYTE* out,
                                        ULONG* out_length) {
  if (!cipher_ || direction != cipher_direction_) return SAR_FAIL;
  const size_t room = RoomFor(*cipher_, steps, in.size());
  // Writing straight to the host is possible only with room for the largest result, since a cipher
  // that has run cannot be turned back.
  if (*out_length >= room) {
    const std::optional<uint32_t> written =
        RunSoftCipher(cipher_, direction, steps, in, {out, room});
    *out_length = written.value_or(0);
    return written ? SAR_OK : SAR_FAIL;
  }

  // Whether the result fits may depend on the padding, so a copy of the cipher goes first.
  UniqueCipher trial = Crypto_CloneCipher(*cipher_);
  if (!trial) return SAR_FAIL;
  SecretBytes result(room);
  const std::optional<uint32_t> written = RunSoftCipher(trial, direction, steps, in, result);
  const ULONG rc = written ? Deliver(Bytes(result).first(*written), out, out_length) : SAR_FAIL;
  // If the buffer was too small, the untouched cipher stays for the host's next try. In all other
  // cases the copy takes its place, and after a final step that is null.
  if (rc != SAR_BUFFER_TOO_SMALL) cipher_ = std::move(trial);
  return rc;
}

ULONG SymmetricKeyRecord::RunOnToken(Direction direction, Bytes in, BYTE* out, ULONG* out_length) {
  SecretBytes data = ToSecret(in);
  if (direction == kEncrypt && IsPadded()) {
    // With blocks of 16, 20 bytes grow to 32 by twelve bytes of value 12, which is what
    // WithoutPadding() looks for.
    const size_t padded_size = PaddedSize(in.size(), kTokenBlockSize);
    data.resize(padded_size, LowByte(padded_size - in.size()));
  }
  if (data.size() % kTokenBlockSize != 0) return SAR_FAIL;

  // A local copy moves from chunk to chunk, so a failure halfway leaves the record where it was.
  // For example, 1200 bytes go as chunks of 512, 512 and 176.
  ChainingValue chain = chain_;
  for (MutableBytes rest = data; !rest.empty();) {
    const MutableBytes chunk = AtMost(rest, kTokenChunkSize);
    if (!RunChunkOnToken(direction, chunk, chain)) return SAR_FAIL;
    rest = rest.subspan(chunk.size());
  }

  const std::optional<Bytes> result =
      direction == kDecrypt && IsPadded() ? WithoutPadding(data, kTokenBlockSize) : Bytes(data);
  const ULONG rc = result ? Deliver(*result, out, out_length) : SAR_DECRYPTPADERR;
  // Only a delivered result moves the chain on. After SAR_BUFFER_TOO_SMALL the same input gives
  // the same output again.
  if (rc == SAR_OK) chain_ = chain;
  return rc;
}

// The token chains the blocks within a chunk. From one chunk to the next, we do.
bool SymmetricKeyRecord::RunChunkOnToken(Direction direction, MutableBytes chunk,
                                         ChainingValue& chain) const {
  // Copied because `chain` is overwritten before a decryption uses the old value. Without the CBC
  // flag it is all zeros, and mixing it in changes nothing.
  const ChainingValue previous = (code_ & kCipherCbc) != 0 ? chain : ChainingValue{};
  const auto mix_in_previous = [&] {
    // Stops at the shorter range, so only the first block of the chunk is changed.
    std::ranges::transform(previous, chunk, chunk.begin(), std::bit_xor<uint8_t>());
  };
  const auto keep_last_block = [&] { CopyBytes(chain, chunk.last(chain.size())); };

  // The chain carries the last block of cipher text. When decrypting that is the input, which must
  // be saved before the plain text overwrites it. When encrypting it is the output, so it is kept
  // afterwards. The token call takes no chaining value, and the XOR on the first block makes up
  // for that.
  direction == kEncrypt ? mix_in_previous() : keep_last_block();
  SecretArray<kTokenChunkSize> result;
  uint32_t length = Size32(result);
  if (Dev_SymmetricCipher(device_id_, direction == kEncrypt ? kCipherEncrypt : kCipherDecrypt,
                          code_, key_.data(), chunk, result.data(), &length) != kOk ||
      length != chunk.size()) {
    return false;
  }
  CopyBytes(chunk, Bytes(result).first(length));
  direction == kEncrypt ? keep_last_block() : mix_in_previous();
  return true;
}

}  // namespace Zemba
