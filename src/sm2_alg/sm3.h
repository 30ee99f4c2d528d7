// The SM3 hash of GB/T 32905.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "common/bytes.h"
#include "sm2_alg/sm2_sizes.h"

namespace Zemba {

inline constexpr size_t kSm3BlockSize = 64;

using Sm3Output = std::span<uint8_t, kSm3DigestSize>;

struct sm3alg_ctx {
  std::array<uint32_t, 8> state;
  uint64_t count;                            // of the bytes so far
  std::array<uint8_t, kSm3BlockSize> block;  // those of them that do not fill a block yet
};

void sm3alg_init(sm3alg_ctx* ctx);
void sm3alg_update(sm3alg_ctx* ctx, Bytes data);

// Wipes the context.
void sm3alg_final(sm3alg_ctx* ctx, Sm3Output out);

void sm3alg_compress(std::span<const uint8_t, kSm3BlockSize> block, sm3alg_ctx* ctx);

void sm3alg_hash(Bytes data, Sm3Output out);
void sm3alg_hash(std::initializer_list<Bytes> pieces, Sm3Output out);

}  // namespace Zemba
