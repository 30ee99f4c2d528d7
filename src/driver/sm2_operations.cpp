// SM2 with a key in the token.
#include "driver/key_operations.h"
#include "driver/token_driver.h"

namespace Zemba {
namespace {

// A chain carries 96 bytes of the message first, then 64 at a time.
constexpr ChainShape kEncryptChain = {96, 64, 64};
constexpr ChainShape kDecryptChain = {kSm2EncodedPointSize + 96, 64, 64 + kSm3DigestSize};

uint32_t SendOnlyBlock(CApduExchange& card, Bytes input, SecretBytes* reply) {
  const uint32_t rc = card.Run(BlockCommand(kOnlyBlock, input));
  if (rc == kOk) *reply = ToSecret(card.ReplyData());
  return rc;
}

// The reply to the last block stays in `card`.
uint32_t SendChain(CApduExchange& card, const ChainShape& shape, Bytes input,
                   SecretBytes* earlier_replies) {
  const uint32_t rc = SendLeadingBlocks(card, shape, &input, earlier_replies);
  return rc != kOk ? rc : card.Run(BlockCommand(kLastBlock, input));
}

uint32_t EncryptChained(CApduExchange& card, Bytes message, SecretBytes* ciphertext) {
  const uint32_t rc = SendChain(card, kEncryptChain, message, ciphertext);
  if (rc == kOk) Append(*ciphertext, card.ReplyData());
  return rc;
}

// The last reply ends with a key under which the earlier ones were encrypted.
uint32_t DecryptChained(CApduExchange& card, const DevCryptoFunctions& crypto, Bytes ciphertext,
                        SecretBytes* message) {
  if (const uint32_t rc = SendChain(card, kDecryptChain, ciphertext, message); rc != kOk) return rc;
  const Bytes last = card.ReplyData();
  if (last.size() < sizeof(TripleDesKey)) return kErrFailed;
  const Bytes key = last.last(sizeof(TripleDesKey));
  if (!message->empty() &&
      crypto.EcbDecrypt(message->data(), Size32(*message), key.data(), Size32(key), false) == 0) {
    return kErrFailed;
  }
  Append(*message, last.first(last.size() - key.size()));
  return kOk;
}

}  // namespace

uint32_t Drv_EccDecrypt(TokenDeviceContext* ctx, uint32_t key_number, const uint8_t* in,
                        uint32_t length, uint8_t* out, uint32_t* out_length) {
  if (out == nullptr) return AnswerSizeQuery(kLongRsaBlock, out_length);
  if (length <= kSm2CipherOverhead) return kErrBadArgument;
  CApduExchange card(ctx);
  size_t limit = 0;
  if (const uint32_t rc = SelectKey(card, kUseDecrypt, key_number); rc != kOk) return rc;
  if (const uint32_t rc = ReadBlockLimit(card, &limit); rc != kOk) return rc;

  // What is too short for a chain goes whole, even above the limit: the token may well take it.
  const bool chained = length > limit && length >= kDecryptChain.first + kSm3DigestSize;
  SecretBytes message;
  const uint32_t rc = chained ? DecryptChained(card, *ctx->crypto, {in, length}, &message)
                              : SendOnlyBlock(card, {in, length}, &message);
  if (rc != kOk) return rc;
  if (message.size() != length - kSm2CipherOverhead) return kErrFailed;
  return Deliver(message, out, out_length);
}

uint32_t Drv_EccEncrypt(TokenDeviceContext* ctx, uint32_t key_number, const uint8_t* in,
                        uint32_t length, uint8_t* out, uint32_t* out_length) {
  if (out == nullptr || key_number > kMaxByte || length == 0) return kErrBadArgument;
  CApduExchange card(ctx);
  ByteVector point;
  size_t limit = 0;
  uint32_t rc = card.ReadPublicKeyPart(kPartModulus, LowByte(key_number), kPlainPartForm, &point);
  if (rc == kOk) rc = SelectKey(card, kUseEncrypt, key_number);
  if (rc == kOk) rc = ReadBlockLimit(card, &limit);
  if (rc != kOk) return rc;

  const bool chained = length > limit && length > kEncryptChain.first;
  SecretBytes ciphertext;
  rc = chained ? EncryptChained(card, {in, length}, &ciphertext)
               : SendOnlyBlock(card, {in, length}, &ciphertext);
  if (rc != kOk) return rc;
  if (ciphertext.size() != length + kSm2CipherOverhead) return kErrFailed;
  return Deliver(ciphertext, out, out_length);
}

uint32_t Drv_EccSign(TokenDeviceContext* ctx, uint32_t key_number, uint32_t flags,
                     const uint8_t* data, uint32_t length, uint8_t* out, uint32_t* out_length) {
  if (out == nullptr) return AnswerSizeQuery(kLongRsaBlock, out_length);
  CApduExchange card(ctx);
  std::array<uint8_t, kSm2SignatureSize> signature;
  uint32_t rc = SelectKey(card, kUseSign, key_number, Sm2HashByte(flags), {data, length});
  if (rc == kOk) rc = card.Fetch(BareCommand(kComputeSignature), signature);
  return rc != kOk ? rc : Deliver(signature, out, out_length);
}

uint32_t Drv_EccVerify(TokenDeviceContext* ctx, uint32_t key_number, uint32_t flags,
                       const uint8_t* signature, uint32_t signature_length, uint8_t* data,
                       uint32_t* data_length) {
  if (signature_length > kLongRsaBlock) return kErrBadArgument;
  if (data == nullptr) return AnswerSizeQuery(kLongRsaBlock, data_length);
  CApduExchange card(ctx);
  const uint32_t rc =
      SelectKey(card, kUseVerify, key_number, Sm2HashByte(flags), {data, *data_length});
  if (rc != kOk) return rc;
  // Nothing can be recovered from an SM2 signature, so `data` is only ever compared.
  return CheckSignature(card, {signature, signature_length}, false, data, data_length);
}

}  // namespace Zemba
