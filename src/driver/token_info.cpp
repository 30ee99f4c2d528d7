// Fills the record from the token.
#include "driver/token_info.h"

#include "driver/apdu_exchange.h"
#include "driver/token_driver.h"

namespace Zemba {
namespace {

constexpr CommandHeader kGetDeviceInformation = {0xF0, 0xF6, 0x00, 0x00};

// A reply may end behind the serial number.
constexpr size_t kShortestInformation = offsetof(DeviceInformation, serial) + sizeof(SerialNumber);

// Tokens of this version take both PINs as digests, whatever their flags say.
constexpr uint16_t kDigestOnlyVersion = 0x0100;

uint32_t ReadImage(TokenDeviceContext* ctx, uint32_t file_id, MutableBytes image) {
  return Drv_ReadBinary(ctx, file_id, 0, Size32(image), image.data());
}

}  // namespace

uint32_t CApduExchange::ReadDeviceInformation(DeviceInformation* out) {
  if (const uint32_t rc = Run(BareCommand(kGetDeviceInformation)); rc != kOk) return rc;
  DeviceInformation device{};
  if (reply_length_ < kShortestInformation) return kErrFailed;
  if (!CopyBytes(MutableBytesOf(device), ReplyData())) return kErrFailed;
  if (device.alternate_serial[0] == '\0') device.alternate_serial = device.serial;
  *out = device;
  return kOk;
}

uint32_t Drv_ReadTokenInfo(TokenDeviceContext* ctx) {
  TokenInfo& info = *ctx->info;
  CApduExchange card(ctx);
  if (const uint32_t rc = card.ReadDeviceInformation(&info.device); rc != kOk) return rc;

  // A token is of use even if it does not tell its counters.
  card.ReadPinInfo(kUserPinReference, &info.user_pin);
  card.ReadPinInfo(kAdminPinReference, &info.admin_pin);

  const uint32_t rc = ReadImage(ctx, kFeaturesFile, MutableBytesOf(info.features));
  if (rc != kOk) return rc;
  if (info.features.version == kDigestOnlyVersion) {
    info.features.flags |= kFeatureUserPinDigest | kFeatureAdminPinDigest;
  }
  return ReadImage(ctx, kSettingsFile, MutableBytesOf(info.settings));
}

}  // namespace Zemba
