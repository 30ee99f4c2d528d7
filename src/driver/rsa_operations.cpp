// RSA with a key in the token.
#include "driver/key_operations.h"
#include "driver/token_driver.h"

namespace Zemba {
namespace {

constexpr CommandHeader kEncipher = {0xE0, 0x2A, 0x86, 0x80};
constexpr CommandHeader kDecipher = {0xE0, 0x2A, 0x80, 0x86};
constexpr CommandHeader kSetExpectedValue = {0xE0, 0x2A, 0x90, 0x20};

constexpr size_t kPkcs1Overhead = 11;

// Stands for the expected value when there is none.
constexpr std::array<uint8_t, 0x23> kNoExpectedValue = {};

}  // namespace

uint32_t Drv_PublicEncrypt(TokenDeviceContext* ctx, uint32_t key_number, const uint8_t* in,
                           uint32_t length, uint8_t* out, uint32_t* out_length) {
  if (length > kLongRsaBlock - kPkcs1Overhead) return kErrBadArgument;
  if (out == nullptr) return AnswerSizeQuery(kLongRsaBlock, out_length);
  CApduExchange card(ctx);
  if (const uint32_t rc = SelectKey(card, kUseEncrypt, key_number); rc != kOk) return rc;
  return RunForResult(card, ShortCommand(kEncipher, {ByteString(0x00), {in, length}}),
                      kShortRsaBlock, out, out_length);
}

uint32_t Drv_PrivateDecrypt(TokenDeviceContext* ctx, uint32_t key_number, const uint8_t* in,
                            uint32_t length, uint8_t* out, uint32_t* out_length) {
  if (length > kLongRsaBlock) return kErrBadArgument;
  if (out == nullptr) return AnswerSizeQuery(kLongRsaBlock, out_length);
  CApduExchange card(ctx);
  if (const uint32_t rc = SelectKey(card, kUseDecrypt, key_number); rc != kOk) return rc;
  const auto build = length > kShortRsaBlock ? ExtendedCommand : ShortCommand;
  return RunForResult(card, build(kDecipher, {{in, length}}), length, out, out_length);
}

uint32_t Drv_RsaSign(TokenDeviceContext* ctx, uint32_t key_number, uint32_t flags,
                     const uint8_t* data, uint32_t length, uint8_t* out, uint32_t* out_length) {
  if (out == nullptr) return AnswerSizeQuery(kLongRsaBlock, out_length);
  CApduExchange card(ctx);
  const uint32_t rc = SelectKey(card, kUseSign, key_number, RsaHashByte(flags), {data, length});
  if (rc != kOk) return rc;
  return RunForResult(card, BareCommand(kComputeSignature), kShortRsaBlock, out, out_length);
}

uint32_t Drv_RsaVerify(TokenDeviceContext* ctx, uint32_t key_number, uint32_t flags,
                       const uint8_t* signature, uint32_t signature_length, uint8_t* data,
                       uint32_t* data_length) {
  if (signature_length > kLongRsaBlock) return kErrBadArgument;
  if (data == nullptr) return AnswerSizeQuery(kLongRsaBlock, data_length);
  const bool recover = (flags & kVerifyCompare) == 0;
  const Bytes expected = recover ? Bytes(kNoExpectedValue) : Bytes(data, *data_length);
  if (expected.size() > kMaxByte) return kErrBadArgument;

  CApduExchange card(ctx);
  if (const uint32_t rc = SelectKey(card, kUseVerify, key_number); rc != kOk) return rc;
  const uint32_t rc = card.Run(ShortCommand(kSetExpectedValue, {expected}));
  if (rc != kOk) return rc;
  return CheckSignature(card, {signature, signature_length}, recover, data, data_length);
}

}  // namespace Zemba
