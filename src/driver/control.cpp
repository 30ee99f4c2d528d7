// The small requests that have a code in place of a slot.
#include "driver/apdu_exchange.h"
#include "driver/pinpad.h"
#include "driver/token_driver.h"

namespace Zemba {
namespace {

constexpr CommandHeader kSetDisplayMode = {0xF0, 0xFE, 0x00, 0x02};
constexpr CommandHeader kDeviceCommand = {0xF0, 0xF8, 0x00, 0x02};
constexpr CommandHeader kSetDeviceMode = {0xF0, 0xF2, 0x00, 0x05};
constexpr CommandHeader kVerifyEnteredPin = {0x00, 0x20, 0x00, 0x00};
constexpr CommandHeader kChangeEnteredPin = {0x00, 0x24, 0x00, 0x00};

// The bit of DeviceInformation::mode_flags that a change of mode must keep.
constexpr uint8_t kKeptModeFlag = 0x80;

// To the token first, so that the record never holds what the token has refused.
uint32_t WriteSetting(TokenDeviceContext* ctx, size_t offset, size_t size, const uint8_t* io) {
  if (io == nullptr) return kErrBadArgument;
  const uint32_t rc = Drv_UpdateBinary(ctx, kSettingsFile, offset, size, io);
  if (rc == kOk) CopyBytes(MutableBytesOf(ctx->info->settings).subspan(offset), {io, size});
  return rc;
}

uint32_t ReadAdminPinInfo(TokenDeviceContext* ctx, uint8_t* io) {
  PinInfo* const info = io != nullptr ? reinterpret_cast<PinInfo*>(io) : &ctx->info->admin_pin;
  return CApduExchange(ctx).ReadPinInfo(kAdminPinReference, info);
}

uint32_t ReadUserPinStatus(TokenDeviceContext* ctx, uint8_t* io) {
  CApduExchange card(ctx);
  if (io == nullptr) return card.ReadPinInfo(kUserPinReference, &ctx->info->user_pin);

  PinInfo info;
  if (const uint32_t rc = card.ReadPinInfo(kUserPinReference, &info); rc != kOk) return rc;
  if (card.ReplyLength() < offsetof(UserPinStatus, reserved)) return kErrFailed;
  return CopyBytes({io, sizeof(UserPinStatus)}, card.ReplyData()) ? kOk : kErrFailed;
}

uint32_t ReadDeviceInformation(TokenDeviceContext* ctx, DeviceInformation* io) {
  if (io == nullptr) return kErrBadArgument;
  return CApduExchange(ctx).ReadDeviceInformation(io);
}

uint32_t EraseKey(TokenDeviceContext* ctx, const uint8_t* io) {
  if (io == nullptr) return kErrBadArgument;
  return CApduExchange(ctx).Run(BareCommand({0xE0, 0x44, 0x00, io[0]}));
}

uint32_t SetDisplayMode(TokenDeviceContext* ctx, const uint8_t* io) {
  if (io == nullptr) return kErrBadArgument;
  uint32_t mode;
  std::memcpy(&mode, io, sizeof mode);
  const uint32_t rc = CApduExchange(ctx).Run(ShortCommand(kSetDisplayMode, {ByteString(mode)}));
  if (rc == kOk) ctx->info->settings.display_mode = static_cast<uint16_t>(mode);
  return rc;
}

uint32_t EndCommand(TokenDeviceContext* ctx) {
  return (ctx->flags & kContextOpenPerOperation) != 0 ? CTransportChannel(ctx).Close() : kOk;
}

uint32_t EnterPinAndSend(TokenDeviceContext* ctx, uint8_t mode, const CommandHeader& header) {
  if (const uint32_t rc = PinpadEnterPin(ctx, mode); rc != kOk) return rc;
  return CApduExchange(ctx).Run(BareCommand(header));
}

uint32_t RunDeviceCommand(TokenDeviceContext* ctx, uint8_t* io) {
  if (io == nullptr) return kErrBadArgument;
  const MutableBytes data(io + 1, kMaxByte);
  CApduExchange card(ctx);
  const uint32_t rc = card.Run(ShortCommand(kDeviceCommand, {data.first(io[0])}));
  if (rc != kOk) return rc;
  if (!CopyBytes(data, card.ReplyData())) return kErrFailed;
  io[0] = LowByte(card.ReplyLength());
  return kOk;
}

uint32_t SetDeviceMode(TokenDeviceContext* ctx, const uint8_t* io) {
  if (io == nullptr) return kErrBadArgument;
  DeviceInformation& device = ctx->info->device;
  const auto data = ByteString(io[0], device.mode_flags & kKeptModeFlag, 0, 0, 0, 0, 0x40, 0);
  const uint32_t rc = CApduExchange(ctx).Run(ShortCommand(kSetDeviceMode, {data}));
  if (rc == kOk) device.mode = io[0];
  return rc;
}

uint32_t GetDeviceMode(const TokenDeviceContext* ctx, uint8_t* io) {
  if (io == nullptr) return kErrBadArgument;
  const uint32_t mode = ctx->info->device.mode;
  std::memcpy(io, &mode, sizeof mode);
  return kOk;
}

}  // namespace

uint32_t Drv_Control(TokenDeviceContext* ctx, uint32_t code, void* io) {
  auto* const bytes = static_cast<uint8_t*>(io);
  switch (code) {
    case kControlWriteLabel:
      return WriteSetting(ctx, offsetof(TokenSettings, label), sizeof(TokenLabel), bytes);
    case kControlWriteFirstOption:
      return WriteSetting(ctx, offsetof(TokenSettings, first_option), sizeof(uint32_t), bytes);
    case kControlWriteSecondOption:
      return WriteSetting(ctx, offsetof(TokenSettings, second_option), sizeof(uint32_t), bytes);
    case kControlWriteSettingFlags:
      return WriteSetting(ctx, offsetof(TokenSettings, flags), sizeof(uint32_t), bytes);
    case kControlAdminPinInfo:
      return ReadAdminPinInfo(ctx, bytes);
    case kControlUserPinInfo:
      return ReadUserPinStatus(ctx, bytes);
    case kControlDeviceInformation:
      return ReadDeviceInformation(ctx, static_cast<DeviceInformation*>(io));
    case kControlEraseKey:
      return EraseKey(ctx, bytes);
    case kControlSetDisplayMode:
      return SetDisplayMode(ctx, bytes);
    case kControlReadDeviceKey:
      return CApduExchange(ctx).ReadDeviceKey();
    case kControlOpenSecureChannel:
      CApduExchange(ctx).OpenSecureChannel();
      return kOk;
    case kControlEndOfCommand:
      return EndCommand(ctx);
    case kControlPinpadEnterPin:
      return PinpadEnterPin(ctx, kEnterCurrentPin);
    case kControlPinpadEnterNewPin:
      return PinpadEnterPin(ctx, kEnterNewPin);
    case kControlPinpadChangePin:
      return EnterPinAndSend(ctx, kEnterBothPins, kChangeEnteredPin);
    case kControlPinpadVerifyPin:
      return EnterPinAndSend(ctx, kEnterCurrentPin, kVerifyEnteredPin);
    case kControlDeviceCommand:
      return RunDeviceCommand(ctx, bytes);
    case kControlBeginDeviceMode:
      return kOk;
    case kControlSetDeviceMode:
      return SetDeviceMode(ctx, bytes);
    case kControlGetDeviceMode:
      return GetDeviceMode(ctx, bytes);
    default:
      return kErrBadArgument;
  }
}

}  // namespace Zemba
