// SM1 and SSF33, which only the token has. The key travels with every command.
#include "common/buffer.h"
#include "driver/key_operations.h"
#include "driver/token_driver.h"

namespace Zemba {
namespace {

// P1
constexpr uint8_t kDecrypt = 0x01;
constexpr uint8_t kCbc = 0x80;

struct TokenCipher {
  uint8_t p2;
  uint32_t key_size;
};
constexpr TokenCipher kSm1 = {2, 32};
constexpr TokenCipher kSsf33 = {3, 16};

constexpr uint32_t kLongestData = 1040;

}  // namespace

uint32_t Drv_SymmetricCipher(TokenDeviceContext* ctx, uint8_t direction, uint32_t flags,
                             const uint8_t* key, const uint8_t* data, uint32_t length, uint8_t* out,
                             uint32_t* out_length) {
  if (out == nullptr || length > kLongestData) return kErrBadArgument;
  const TokenCipher cipher = (flags & kCipherSm1) != 0 ? kSm1 : kSsf33;
  const uint8_t p1 =
      ((flags & kCipherCbc) != 0 ? kCbc : 0) | (direction == kCipherDecrypt ? kDecrypt : 0);

  const uint32_t size = cipher.key_size + length;
  UTL::CBuffer buffer(nullptr, size);
  if (buffer.Capacity() < size) return kErrFailed;
  const MutableBytes body(buffer.Data(), size);
  CopyBytes(body, {key, cipher.key_size});
  CopyRightAligned(body, {data, length});

  const auto build = size < kMaxByte ? ShortCommand : ExtendedCommand;
  CApduExchange card(ctx);
  return RunForResult(card, build({0x00, 0x8A, p1, cipher.p2}, {body}), length, out, out_length);
}

}  // namespace Zemba
