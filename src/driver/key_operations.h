// The steps that the operations with a key in the token have in common.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/apdu_exchange.h"
#include "sm2_alg/sm2_sizes.h"

namespace Zemba {

// The command that selects a key for each use.
inline constexpr CommandHeader kUseDecrypt = {0xE0, 0x22, 0x41, 0xB8};
inline constexpr CommandHeader kUseSign = {0xE0, 0x22, 0x41, 0xB6};
inline constexpr CommandHeader kUseSignConfirmed = {0xE0, 0x22, 0x41, 0xE6};
inline constexpr CommandHeader kUseWrap = {0xE0, 0x22, 0x41, 0xE8};
inline constexpr CommandHeader kUseEncrypt = {0xE0, 0x22, 0x81, 0xB8};
inline constexpr CommandHeader kUseVerify = {0xE0, 0x22, 0x81, 0xB6};

inline constexpr CommandHeader kComputeSignature = {0xE0, 0x2A, 0x9E, 0x9A};

// The blocks of 1024-bit and of 2048-bit RSA keys. No result is longer than the second.
inline constexpr size_t kShortRsaBlock = 128;
inline constexpr size_t kLongRsaBlock = 256;

inline uint32_t AnswerSizeQuery(size_t size, uint32_t* out_length) {
  *out_length = static_cast<uint32_t>(size);
  return kOk;
}

// How a signature's flags reach the token.
uint8_t RsaHashByte(uint32_t flags);
uint8_t Sm2HashByte(uint32_t flags);

uint32_t SelectKey(CApduExchange& card, const CommandHeader& use, uint32_t key_number,
                   uint8_t hash_byte = 0, Bytes data = {});

// Hands over `result`. `out_length` holds the capacity on the way in.
uint32_t Deliver(Bytes result, uint8_t* out, uint32_t* out_length);

// Runs `command`, and delivers its reply if that has at least `shortest` bytes.
uint32_t RunForResult(CApduExchange& card, Bytes command, size_t shortest, uint8_t* out,
                      uint32_t* out_length);

// Presents a signature to the key that was selected for kUseVerify. If the token hands back what
// was signed, that is compared with `data` or, with `recover`, delivered there.
uint32_t CheckSignature(CApduExchange& card, Bytes signature, bool recover, uint8_t* data,
                        uint32_t* data_length);

// The most that the token takes of a long input in one command.
uint32_t ReadBlockLimit(CApduExchange& card, size_t* limit);

// A long input goes in a chain of blocks.
enum BlockPosition : uint8_t { kMiddleBlock, kFirstBlock, kLastBlock, kOnlyBlock };

struct ChainShape {
  size_t first;
  size_t middle;
  size_t longest_last;
};

SecretBytes BlockCommand(BlockPosition position, Bytes block);

// Sends `*rest` until only its last block is left there, and collects the replies.
uint32_t SendLeadingBlocks(CApduExchange& card, const ChainShape& shape, Bytes* rest,
                           SecretBytes* replies);

}  // namespace Zemba
