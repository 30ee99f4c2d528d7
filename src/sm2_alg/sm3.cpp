/*
 * Computes SM3 in one call or in steps: init, then update as often as needed, then final. Update
 * compresses whole blocks and keeps the rest in the context; final sends the padding through
 * update, so the last block takes the same path. Final also wipes the context, which needs init
 * before it can serve again. The 64 rounds are unrolled at compile time.
 */
#include "sm2_alg/sm3.h"

#include <bit>
#include <utility>

#include "common/secret.h"

namespace Zemba {
namespace {

using std::rotl;

using Registers = std::array<uint32_t, 8>;
using Window = std::array<uint32_t, 16>;  // the latest words of the expanded message

constexpr Registers kInitialValue = {0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                                     0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E};
constexpr int kRounds = 64;
constexpr int kEarlyRounds = 16;
constexpr uint32_t kEarlyConstant = 0x79CC4519;
constexpr uint32_t kLateConstant = 0x7A879D8A;
constexpr size_t kLengthSize = 8;

constexpr uint32_t P0(uint32_t x) { return x ^ rotl(x, 9) ^ rotl(x, 17); }
constexpr uint32_t P1(uint32_t x) { return x ^ rotl(x ^ rotl(x, 8), 15); }

// Word J of the expanded message, which takes the place of word J - 16.
template <int J>
[[gnu::always_inline]] inline uint32_t Expand(Window& w) {
  // Slot J % 16 still holds word J - 16 when it is read, so the calls must come once for each J
  // and in order. Word 16 is made from words 0, 7, 13, 3 and 10.
  if constexpr (J >= 16) {
    w[J % 16] = P1(w[J % 16] ^ w[(J - 9) % 16] ^ rotl(w[(J - 3) % 16], 15)) ^
                rotl(w[(J - 13) % 16], 7) ^ w[(J - 6) % 16];
  }
  return w[J % 16];
}

// The values stay where they are and the names move on, so that a round copies nothing.
template <int J>
[[gnu::always_inline]] inline void Round(Registers& v, Window& w) {
  constexpr bool kEarly = J < kEarlyRounds;
  // In round 0 a is v[0] and the new a is written to v[3]; in round 1 kA = 63 % 4 = 3 finds it
  // there. As 64 is a multiple of 4, the names are back in place after the last round, which the
  // final XOR into the state relies on.
  constexpr int kA = (kRounds - J) % 4, kB = (kA + 1) % 4, kC = (kA + 2) % 4, kD = (kA + 3) % 4;
  const uint32_t a = v[kA], b = v[kB], c = v[kC], d = v[kD];
  const uint32_t e = v[4 + kA], f = v[4 + kB], g = v[4 + kC], h = v[4 + kD];

  const uint32_t word = w[J % 16];
  // std::rotl takes its count modulo 32, so J may run on to 63.
  const uint32_t ss1 = rotl(rotl(a, 12) + rotl(kEarly ? kEarlyConstant : kLateConstant, J) + e, 7);
  const uint32_t ss2 = ss1 ^ rotl(a, 12);
  // The late ff is the majority of a, b and c. Its two terms share no set bit, so the addition
  // carries nothing. The late gg takes f where e has a 1, and g elsewhere.
  const uint32_t ff = kEarly ? a ^ b ^ c : (a & (b ^ c)) + (b & c);
  const uint32_t gg = kEarly ? e ^ f ^ g : (e & (f ^ g)) ^ g;

  v[kB] = rotl(b, 9);
  v[kD] = d + (word ^ Expand<J + 4>(w)) + ff + ss2;
  v[4 + kB] = rotl(f, 19);
  v[4 + kD] = P0(h + word + gg + ss1);
}

template <int... J>
[[gnu::always_inline]] inline void Rounds(Registers& v, Window& w,
                                          std::integer_sequence<int, J...>) {
  (Round<J>(v, w), ...);
}

}  // namespace

void sm3alg_compress(std::span<const uint8_t, kSm3BlockSize> block, sm3alg_ctx* ctx) {
  Window w;
#pragma GCC unroll 16
  for (size_t i = 0; i < w.size(); ++i) w[i] = LoadBe32(&block[4 * i]);
  Registers v = ctx->state;
  Rounds(v, w, std::make_integer_sequence<int, kRounds>());
#pragma GCC unroll 8
  for (size_t i = 0; i < v.size(); ++i) ctx->state[i] ^= v[i];
}

void sm3alg_init(sm3alg_ctx* ctx) { *ctx = {kInitialValue}; }

void sm3alg_update(sm3alg_ctx* ctx, Bytes data) {
  const size_t pending = ctx->count % kSm3BlockSize;
  ctx->count += data.size();
  if (pending != 0) {
    const Bytes piece = AtMost(data, kSm3BlockSize - pending);
    CopyBytes(MutableBytes(ctx->block).subspan(pending), piece);
    // Going on with a part-filled block would let the last copy overwrite its start.
    if (pending + piece.size() < kSm3BlockSize) return;
    sm3alg_compress(ctx->block, ctx);
    data = data.subspan(piece.size());
  }
  for (; data.size() >= kSm3BlockSize; data = data.subspan(kSm3BlockSize)) {
    sm3alg_compress(data.first<kSm3BlockSize>(), ctx);
  }
  CopyBytes(ctx->block, data);
}

void sm3alg_final(sm3alg_ctx* ctx, Sm3Output out) {
  // Taken before the update below, which counts the padding too.
  const uint64_t bits = ctx->count * 8;
  // From 1 to 64, so the 0x80 has room. After 3 bytes it is 64 - 11 = 53, and 3 + 53 + 8 = 64;
  // after 56 bytes it is 64, and the message ends in a second block.
  const size_t padding = kSm3BlockSize - (ctx->count + kLengthSize) % kSm3BlockSize;
  std::array<uint8_t, kSm3BlockSize + kLengthSize> tail = {0x80};
  StoreBe32(&tail[padding], static_cast<uint32_t>(bits >> 32));
  StoreBe32(&tail[padding + 4], static_cast<uint32_t>(bits));
  sm3alg_update(ctx, Bytes(tail).first(padding + kLengthSize));

  for (size_t i = 0; i < ctx->state.size(); ++i) StoreBe32(&out[4 * i], ctx->state[i]);
  SecureZero(ctx, sizeof *ctx);
}

// The braces choose the overload for lists; without them this would call itself.
void sm3alg_hash(Bytes data, Sm3Output out) { sm3alg_hash({data}, out); }

void sm3alg_hash(std::initializer_list<Bytes> pieces, Sm3Output out) {
  sm3alg_ctx ctx;
  sm3alg_init(&ctx);
  for (const Bytes piece : pieces) sm3alg_update(&ctx, piece);
  sm3alg_final(&ctx, out);
}

}  // namespace Zemba
