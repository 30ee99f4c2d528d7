// Random bytes, and the token's elementary files.
#include "driver/apdu_exchange.h"
#include "driver/token_driver.h"

namespace Zemba {
namespace {

constexpr uint8_t kReadBinary = 0xB0;
constexpr uint8_t kUpdateBinary = 0xD6;

constexpr size_t kMostToRead = 238;
constexpr size_t kMostToUpdate = 235;

constexpr uint32_t kMaxFileId = 0xFFFF;
constexpr uint64_t kMaxFileSize = 0x10000;

CommandHeader At(uint8_t instruction, size_t offset) {
  return {0x00, instruction, HighByte(offset), LowByte(offset)};
}

uint32_t SelectRange(TokenDeviceContext* ctx, uint32_t file_id, uint32_t offset, uint32_t length) {
  // A command has 16 bits for the offset. Beyond them it would land at the start of the file.
  if (uint64_t{offset} + length > kMaxFileSize) return kErrBadArgument;
  return file_id == kCurrentFile ? kOk : Drv_Select(ctx, file_id);
}

}  // namespace

uint32_t Drv_GenRandom(TokenDeviceContext* ctx, uint8_t* out, uint32_t length) {
  CApduExchange card(ctx);
  SecretArray<kChallengeSize> challenge;
  for (MutableBytes rest(out, length); !rest.empty();) {
    if (const uint32_t rc = card.GetChallenge(challenge); rc != kOk) return rc;
    const Bytes piece = AtMost(Bytes(challenge), rest.size());
    CopyBytes(rest, piece);
    rest = rest.subspan(piece.size());
  }
  return kOk;
}

uint32_t Drv_Select(TokenDeviceContext* ctx, uint32_t file_id) {
  if (file_id > kMaxFileId) return kErrBadArgument;
  CApduExchange card(ctx);
  return card.ResultOf(card.Select(0, static_cast<uint16_t>(file_id)));
}

uint32_t Drv_ReadBinary(TokenDeviceContext* ctx, uint32_t file_id, uint32_t offset, uint32_t length,
                        uint8_t* out) {
  if (const uint32_t rc = SelectRange(ctx, file_id, offset, length); rc != kOk) return rc;
  CApduExchange card(ctx);
  for (size_t done = 0; done < length; done += kMostToRead) {
    const MutableBytes piece = AtMost(MutableBytes(out, length).subspan(done), kMostToRead);
    const SecretBytes command = BareCommand(At(kReadBinary, offset + done), LowByte(piece.size()));
    if (const uint32_t rc = card.Fetch(command, piece); rc != kOk) return rc;
  }
  return kOk;
}

uint32_t Drv_UpdateBinary(TokenDeviceContext* ctx, uint32_t file_id, uint32_t offset,
                          uint32_t length, const uint8_t* data) {
  if (const uint32_t rc = SelectRange(ctx, file_id, offset, length); rc != kOk) return rc;
  CApduExchange card(ctx);
  for (size_t done = 0; done < length; done += kMostToUpdate) {
    const Bytes piece = AtMost(Bytes(data, length).subspan(done), kMostToUpdate);
    const SecretBytes command = ShortCommand(At(kUpdateBinary, offset + done), {piece});
    if (const uint32_t rc = card.Run(command); rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace Zemba
