// The SM4 block cipher of GB/T 32907. An output may be its input, but not overlap it otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/bytes.h"

namespace Zemba {

inline constexpr size_t kSm4BlockSize = 16;
inline constexpr size_t kSm4KeySize = 16;
inline constexpr size_t kSm4Rounds = 32;

using Sm4Input = std::span<const uint8_t, kSm4BlockSize>;
using Sm4Output = std::span<uint8_t, kSm4BlockSize>;
using Sm4Words = std::array<uint32_t, 4>;
using Sm4RoundKeys = std::array<uint32_t, kSm4Rounds>;

// It serves both directions.
struct sm4alg_key {
  Sm4Words key;
  Sm4RoundKeys round_keys;
};

// Returns 0, or -1 for a null argument, or -2 for a key that has not 128 bits.
int sm4alg_set_key(Bytes key, sm4alg_key* ctx);
void sm4alg_key_schedule(Sm4RoundKeys* round_keys, const Sm4Words& key);

Sm4Words sm4alg_rounds_encrypt(const Sm4Words& block, const sm4alg_key& key);
Sm4Words sm4alg_rounds_decrypt(const Sm4Words& block, const sm4alg_key& key);

void sm4alg_encrypt_block(Sm4Input in, Sm4Output out, const sm4alg_key& key);
void sm4alg_decrypt_block(Sm4Input in, Sm4Output out, const sm4alg_key& key);
void sm4alg_ecb_block(Sm4Input in, Sm4Output out, const sm4alg_key& key, bool encrypt);

// Over as many whole blocks as both `in` and `out` have.
void sm4alg_ecb_encrypt(Bytes in, MutableBytes out, const sm4alg_key& key, bool encrypt);

// The plaintext may end in part of a block, which counts as filled with zeros; the ciphertext is
// whole blocks. Fails unless both have as many blocks. Leaves `iv` ready for the next call.
bool sm4alg_cbc_encrypt(Bytes in, MutableBytes out, const sm4alg_key& key, Sm4Output iv,
                        bool encrypt);

}  // namespace Zemba
