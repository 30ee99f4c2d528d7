// RSA signatures that the token makes only once the user has confirmed what its display shows.
#include "driver/key_operations.h"
#include "driver/pinpad.h"
#include "driver/token_driver.h"

namespace Zemba {
namespace {

constexpr CommandHeader kComputeConfirmedSignature = {0xE0, 0x2A, 0xEE, 0x9A};

constexpr size_t kShortestText = 25;
constexpr size_t kLongestText = 1024;
constexpr size_t kDigestSize = 32;

uint32_t SwitchDisplayOn(TokenDeviceContext* ctx) {
  uint32_t mode = 1;
  return Drv_Control(ctx, kControlSetDisplayMode, &mode);
}

// Sends the command that completes the request, waits for the user, and fetches the signature.
uint32_t ConfirmAndSign(CApduExchange& card, TokenDeviceContext* ctx, Bytes command,
                        const uint8_t* data_to_show, uint8_t* out, uint32_t* out_length) {
  const int32_t status = card.Send(command);
  const uint32_t rc =
      status == kSwPinpadWaiting ? PinpadConfirm(ctx, data_to_show) : card.ResultOf(status);
  if (rc != kOk) return rc;
  return RunForResult(card, BareCommand(kComputeConfirmedSignature), kShortRsaBlock, out,
                      out_length);
}

}  // namespace

uint32_t Drv_SignConfirmed(TokenDeviceContext* ctx, uint32_t key_number, uint32_t flags,
                           const uint8_t* data, uint32_t length, const uint8_t* text,
                           uint32_t text_length, uint32_t /*reserved1*/, uint32_t /*reserved2*/,
                           uint32_t /*reserved3*/, uint32_t /*reserved4*/, uint32_t /*reserved5*/,
                           uint8_t* out, uint32_t* out_length) {
  if (out == nullptr) return AnswerSizeQuery(kLongRsaBlock, out_length);
  if (text == nullptr || text_length < kShortestText) return kErrTextTooShort;
  if (text_length > kLongestText) return kErrTextTooLong;
  if (data == nullptr || length == 0 || length > kMaxByte) return kErrBadDataLength;
  if (key_number > kMaxByte) return kErrBadArgument;
  if (const uint32_t rc = SwitchDisplayOn(ctx); rc != kOk) return rc;

  const SecretBytes request = ExtendedCommand(
      kUseSignConfirmed,
      {ByteString(key_number, RsaHashByte(flags), length), {data, length}, {text, text_length}});
  CApduExchange card(ctx);
  return ConfirmAndSign(card, ctx, request, text, out, out_length);
}

uint32_t Drv_SignConfirmedChained(TokenDeviceContext* ctx, uint32_t key_number, uint32_t flags,
                                  const uint8_t* message, uint32_t length, const uint8_t* digest,
                                  uint8_t* out, uint32_t* out_length) {
  if (out == nullptr) return AnswerSizeQuery(kShortRsaBlock, out_length);
  if (key_number > kMaxByte || length == 0) return kErrBadArgument;
  CApduExchange card(ctx);
  const Bytes given_digest(digest, digest != nullptr ? kDigestSize : 0);
  size_t limit = 0;
  uint32_t rc = SwitchDisplayOn(ctx);
  if (rc == kOk) {
    rc = SelectKey(card, kUseSignConfirmed, key_number, RsaHashByte(flags), given_digest);
  }
  if (rc == kOk) rc = ReadBlockLimit(card, &limit);
  if (rc != kOk) return rc;

  const bool chained = length > limit;
  Bytes rest(message, length);
  SecretBytes unused_replies;
  if (chained) rc = SendLeadingBlocks(card, {limit, limit, limit}, &rest, &unused_replies);
  if (rc != kOk) return rc;
  return ConfirmAndSign(card, ctx, BlockCommand(chained ? kLastBlock : kOnlyBlock, rest), message,
                        out, out_length);
}

}  // namespace Zemba
