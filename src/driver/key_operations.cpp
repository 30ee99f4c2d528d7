#include "driver/key_operations.h"

#include "driver/token_driver.h"

namespace Zemba {
namespace {

constexpr CommandHeader kVerifySignature = {0xE0, 0x2A, 0x00, 0xA8};
constexpr CommandHeader kGetBlockLimit = {0xE0, 0xC2, 0x00, 0x00};

constexpr int32_t kSwRecovered = 0x9302;

constexpr size_t kDefaultBlockLimit = 128;
constexpr size_t kMostChainReplyBytes = 0x10000;

// A hash byte is the place of the digest in this list, and these bits.
constexpr uint32_t kDigestFlags[] = {kSignSha1, kSignMd5, kSignSha256, kSignSha384, kSignSha512};
constexpr uint8_t kCodeSm3 = 6;
constexpr uint8_t kAddDigestInfo = 0x20;
constexpr uint8_t kSm2Signature = 0x40;

uint8_t HashByte(uint32_t flags, uint8_t code_if_unlisted) {
  const uint8_t digest_info = (flags & kSignBareHash) != 0 ? 0 : kAddDigestInfo;
  for (size_t code = 0; code < std::size(kDigestFlags); ++code) {
    if ((flags & kDigestFlags[code]) != 0) return digest_info | LowByte(code);
  }
  return digest_info | code_if_unlisted;
}

}  // namespace

uint8_t RsaHashByte(uint32_t flags) { return HashByte(flags, 0); }

uint8_t Sm2HashByte(uint32_t flags) {
  return kSm2Signature | HashByte(flags, (flags & kSignSm3) != 0 ? kCodeSm3 : 0);
}

uint32_t SelectKey(CApduExchange& card, const CommandHeader& use, uint32_t key_number,
                   uint8_t hash_byte, Bytes data) {
  const auto head = ByteString(key_number, hash_byte, 0x00);
  if (key_number > kMaxByte || data.size() > kMaxByte - head.size()) return kErrBadArgument;
  return card.Run(ShortCommand(use, {head, data}));
}

uint32_t Deliver(Bytes result, uint8_t* out, uint32_t* out_length) {
  if (!CopyBytes({out, *out_length}, result)) return kErrFailed;
  *out_length = Size32(result);
  return kOk;
}

uint32_t RunForResult(CApduExchange& card, Bytes command, size_t shortest, uint8_t* out,
                      uint32_t* out_length) {
  if (const uint32_t rc = card.Run(command); rc != kOk) return rc;
  return card.ReplyLength() < shortest ? kErrFailed : Deliver(card.ReplyData(), out, out_length);
}

uint32_t CheckSignature(CApduExchange& card, Bytes signature, bool recover, uint8_t* data,
                        uint32_t* data_length) {
  const auto build = signature.size() > kMaxByte ? ExtendedCommand : ShortCommand;
  const int32_t status = card.Send(build(kVerifySignature, {signature}));
  if (status == kSwSuccess && recover) *data_length = 0;
  if (status != kSwRecovered) return card.ResultOf(status);

  const Bytes block = card.ReplyData();
  const auto end_of_padding = std::ranges::find(block, 0);
  if (end_of_padding == block.end()) return card.LastError();
  const Bytes value = block.subspan(end_of_padding - block.begin() + 1);
  if (recover) return Deliver(value, data, data_length);
  return Equal(value, {data, *data_length}) ? kOk : card.LastError();
}

uint32_t ReadBlockLimit(CApduExchange& card, size_t* limit) {
  *limit = kDefaultBlockLimit;
  if (card.Run(BareCommand(kGetBlockLimit)) != kOk) return kOk;
  if (card.ReplyLength() != sizeof(uint16_t)) return kErrFailed;
  *limit = LoadBe16(card.ReplyData().data());
  return *limit != 0 ? kOk : kErrFailed;
}

SecretBytes BlockCommand(BlockPosition position, Bytes block) {
  return ExtendedCommand({0xE0, 0xC2, 0x00, position}, {block});
}

uint32_t SendLeadingBlocks(CApduExchange& card, const ChainShape& shape, Bytes* rest,
                           SecretBytes* replies) {
  BlockPosition position = kFirstBlock;
  do {
    const Bytes block = AtMost(*rest, position == kFirstBlock ? shape.first : shape.middle);
    if (const uint32_t rc = card.Run(BlockCommand(position, block)); rc != kOk) return rc;
    if (replies->size() + card.ReplyLength() > kMostChainReplyBytes) return kErrFailed;
    Append(*replies, card.ReplyData());
    *rest = rest->subspan(block.size());
    position = kMiddleBlock;
  } while (rest->size() > shape.longest_last);
  return kOk;
}

}  // namespace Zemba
