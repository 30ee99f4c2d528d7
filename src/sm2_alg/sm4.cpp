/*
 * Encrypts and decrypts with SM4 by single blocks, in ECB and in CBC. A key is expanded once by
 * sm4alg_set_key and after that only read. Bytes are loaded as big-endian words, go through 32
 * rounds in Crypt, and are stored again; decrypting differs only in taking the round keys
 * backwards. ECB and CBC decryption work on four blocks together and then on single ones, while
 * CBC encryption goes block by block, because each needs the ciphertext before it.
 */
#include "sm2_alg/sm4.h"

#include <utility>

#include "common/secret.h"
#include "sm2_alg/sm4_tables.h"

namespace Zemba {
namespace {

// A round waits for its table lookups, and meanwhile the processor can work on other blocks.
constexpr size_t kLanes = 4;

// Which line of a table is read shows in the cache. Near the plaintext and the ciphertext that
// would tell most about the key, so this many rounds at each end use only the small S-box.
constexpr size_t kGuardedRounds = 4;

template <size_t N>
using Blocks = std::array<Sm4Words, N>;

enum class Direction { kEncrypt, kDecrypt };

[[gnu::always_inline]] inline Sm4Words Load(const uint8_t* p) {
  return {LoadBe32(p), LoadBe32(p + 4), LoadBe32(p + 8), LoadBe32(p + 12)};
}

[[gnu::always_inline]] inline void Store(uint8_t* p, const Sm4Words& words) {
  for (size_t i = 0; i < words.size(); ++i) StoreBe32(p + 4 * i, words[i]);
}

[[gnu::always_inline]] inline Sm4Words Xor(const Sm4Words& a, const Sm4Words& b) {
  return {a[0] ^ b[0], a[1] ^ b[1], a[2] ^ b[2], a[3] ^ b[3]};
}

// Rounds 0 to 3 and 28 to 31 take the first branch, as 32 - 4 = 28. The other makes one lookup for
// each byte of x and XORs the results, which works because Linear distributes over XOR.
template <size_t Round>
[[gnu::always_inline]] inline uint32_t Transform(uint32_t x) {
  if (Round < kGuardedRounds || Round >= kSm4Rounds - kGuardedRounds) {
    return sm4::Linear(sm4::Tau(x));
  }
  const auto& tables = sm4::kRoundTables;
  return tables[0][x & 0xFF] ^ tables[3][x >> 24] ^ tables[1][x >> 8 & 0xFF] ^
         tables[2][x >> 16 & 0xFF];
}

// The new word takes the place of the oldest.
template <size_t Round, size_t N>
[[gnu::always_inline]] inline void RunRound(Blocks<N>& blocks, uint32_t round_key) {
#pragma GCC unroll 8
  // Round 0 rewrites x[0] from the other three words, round 1 rewrites x[1], and round 4 comes
  // back to x[0]. No word is moved, but the rounds must run in order.
  for (Sm4Words& x : blocks) {
    x[Round % 4] ^=
        Transform<Round>(round_key ^ x[(Round + 1) % 4] ^ x[(Round + 2) % 4] ^ x[(Round + 3) % 4]);
  }
}

template <Direction D, size_t N, size_t... Round>
[[gnu::always_inline]] inline void RunRounds(Blocks<N>& blocks, const Sm4RoundKeys& keys,
                                             std::index_sequence<Round...>) {
  (RunRound<Round>(blocks, keys[D == Direction::kEncrypt ? Round : kSm4Rounds - 1 - Round]), ...);
}

template <Direction D, size_t N>
[[gnu::always_inline]] inline Blocks<N> Crypt(Blocks<N> blocks, const sm4alg_key& key) {
  RunRounds<D>(blocks, key.round_keys, std::make_index_sequence<kSm4Rounds>());
  // After 32 rounds the words lie oldest first. Reversing them lets the same rounds, with the keys
  // backwards, undo the encryption.
  for (Sm4Words& x : blocks) x = {x[3], x[2], x[1], x[0]};
  return blocks;
}

// These take N blocks at a time off the front of `in` and `out`, for as long as both have them.

template <Direction D, size_t N>
void EcbRuns(Bytes& in, MutableBytes& out, const sm4alg_key& key) {
  constexpr size_t kRun = N * kSm4BlockSize;
  for (; std::min(in.size(), out.size()) >= kRun; in = in.subspan(kRun), out = out.subspan(kRun)) {
    // The whole run is loaded before anything is stored, so `out` may be `in`.
    Blocks<N> blocks;
    for (size_t i = 0; i < N; ++i) blocks[i] = Load(&in[i * kSm4BlockSize]);
    blocks = Crypt<D>(blocks, key);
    for (size_t i = 0; i < N; ++i) Store(&out[i * kSm4BlockSize], blocks[i]);
  }
}

template <size_t N>
void CbcDecryptRuns(Bytes& in, MutableBytes& out, const sm4alg_key& key, Sm4Words& chain) {
  constexpr size_t kRun = N * kSm4BlockSize;
  // Only `out` is measured. The size check in sm4alg_cbc_encrypt sees to it that `in` has a block
  // for each one taken here.
  for (; out.size() >= kRun; in = in.subspan(kRun), out = out.subspan(kRun)) {
    Blocks<N> cipher;
    for (size_t i = 0; i < N; ++i) cipher[i] = Load(&in[i * kSm4BlockSize]);
    const Blocks<N> plain = Crypt<Direction::kDecrypt>(cipher, key);
    for (size_t i = 0; i < N; ++i) {
      // The exchange yields the ciphertext before this block and leaves this one for the next. It
      // comes from `cipher`, since in place the store has already overwritten `in`.
      Store(&out[i * kSm4BlockSize], Xor(plain[i], std::exchange(chain, cipher[i])));
    }
  }
}

template <Direction D>
void Ecb(Bytes in, MutableBytes out, const sm4alg_key& key) {
  // The spans move on by reference, so the second call starts where the first stopped. Of 100
  // bytes the first takes 64 and the second 32; the last 4 are left alone.
  EcbRuns<D, kLanes>(in, out, key);
  EcbRuns<D, 1>(in, out, key);
}

// These return the last block of the ciphertext.

Sm4Words CbcEncrypt(Bytes in, MutableBytes out, const sm4alg_key& key, Sm4Words chain) {
  SecretArray<kSm4BlockSize> last;
  for (size_t at = 0; at < in.size(); at += kSm4BlockSize) {
    const uint8_t* block = &in[at];
    // Load reads 16 bytes, so a short end is first copied to a whole block. Of 20 bytes the second
    // block has 4, and `out` receives 32.
    if (in.size() - at < kSm4BlockSize) {
      CopyBytes(last, in.subspan(at));
      block = last.data();
    }
    chain = Crypt<Direction::kEncrypt, 1>({Xor(Load(block), chain)}, key)[0];
    Store(&out[at], chain);
  }
  return chain;
}

Sm4Words CbcDecrypt(Bytes in, MutableBytes out, const sm4alg_key& key, Sm4Words chain) {
  CbcDecryptRuns<kLanes>(in, out, key, chain);
  CbcDecryptRuns<1>(in, out, key, chain);
  // Here `out` wants less than a block, but `in` still has a whole one. It is decrypted into
  // `last`, and only the wanted bytes leave it: for 20 bytes out of 32, the last 4. The run moves
  // `room` on, so the copy reads from `last`.
  if (!out.empty()) {
    SecretArray<kSm4BlockSize> last;
    MutableBytes room(last);
    CbcDecryptRuns<1>(in, room, key, chain);
    CopyBytes(out, Bytes(last).first(out.size()));
  }
  return chain;
}

}  // namespace

int sm4alg_set_key(Bytes key, sm4alg_key* ctx) {
  // Null is tested first, so a null key gives -1 whatever its size. On either failure `ctx` stays
  // as it was.
  if (key.data() == nullptr || ctx == nullptr) return -1;
  if (key.size() != kSm4KeySize) return -2;
  ctx->key = Load(key.data());
  sm4alg_key_schedule(&ctx->round_keys, ctx->key);
  return 0;
}

void sm4alg_key_schedule(Sm4RoundKeys* round_keys, const Sm4Words& key) {
  Sm4Words k = Xor(key, sm4::kFk);
  for (uint32_t i = 0; i < kSm4Rounds; ++i) {
    const uint32_t mixed = k[(i + 1) % 4] ^ k[(i + 2) % 4] ^ k[(i + 3) % 4] ^ sm4::Ck(i);
    k[i % 4] ^= sm4::KeyLinear(sm4::Tau(mixed));
    (*round_keys)[i] = k[i % 4];
  }
  // It ends as the last four round keys, and from these the schedule can be run back to the key.
  SecureZero(MutableBytesOf(k));
}

Sm4Words sm4alg_rounds_encrypt(const Sm4Words& block, const sm4alg_key& key) {
  return Crypt<Direction::kEncrypt, 1>({block}, key)[0];
}

Sm4Words sm4alg_rounds_decrypt(const Sm4Words& block, const sm4alg_key& key) {
  return Crypt<Direction::kDecrypt, 1>({block}, key)[0];
}

void sm4alg_encrypt_block(Sm4Input in, Sm4Output out, const sm4alg_key& key) {
  Store(out.data(), sm4alg_rounds_encrypt(Load(in.data()), key));
}

void sm4alg_decrypt_block(Sm4Input in, Sm4Output out, const sm4alg_key& key) {
  Store(out.data(), sm4alg_rounds_decrypt(Load(in.data()), key));
}

void sm4alg_ecb_block(Sm4Input in, Sm4Output out, const sm4alg_key& key, bool encrypt) {
  (encrypt ? sm4alg_encrypt_block : sm4alg_decrypt_block)(in, out, key);
}

void sm4alg_ecb_encrypt(Bytes in, MutableBytes out, const sm4alg_key& key, bool encrypt) {
  (encrypt ? Ecb<Direction::kEncrypt> : Ecb<Direction::kDecrypt>)(in, out, key);
}

bool sm4alg_cbc_encrypt(Bytes in, MutableBytes out, const sm4alg_key& key, Sm4Output iv,
                        bool encrypt) {
  const size_t plain_size = encrypt ? in.size() : out.size();
  const size_t cipher_size = encrypt ? out.size() : in.size();
  // The ciphertext must be the plaintext rounded up: 20 gives 35 / 16 * 16 = 32, and 0 gives 0. A
  // refusal comes before `out` or `iv` is touched.
  if (cipher_size != (plain_size + kSm4BlockSize - 1) / kSm4BlockSize * kSm4BlockSize) return false;
  // The last ciphertext block becomes the next `iv`, so a message cut at whole blocks can be
  // spread over calls. Empty input leaves `iv` unchanged.
  Store(iv.data(), (encrypt ? CbcEncrypt : CbcDecrypt)(in, out, key, Load(iv.data())));
  return true;
}

}  // namespace Zemba
