// The user's PIN, which travels under the device key together with a challenge.
#include <optional>

#include "driver/apdu_exchange.h"
#include "driver/pin_scrambler.h"
#include "driver/pinpad.h"
#include "driver/token_driver.h"

namespace Zemba {
namespace {

constexpr CommandHeader kVerifyPin = {0x84, 0x20, 0x00, 0x00};
constexpr CommandHeader kChangePin = {0x84, 0x24, 0x00, 0x00};
constexpr CommandHeader kSetInitialPin = {0xE0, 0xF0, 0x00, 0x00};

// In PinInfo::flags.
constexpr uint8_t kWantsInitialPinWrapped = 0x03;

// An initial PIN has no type that could say that it is scrambled.
constexpr size_t kShortestScrambledInitialPin = 32;

std::optional<SecretBytes> PlainPin(const PinScrambleKey& key, bool scrambled, Bytes pin) {
  if (!scrambled) return ToSecret(pin);
  if (pin.size() % kScrambledByteSize != 0) return std::nullopt;
  SecretBytes plain(pin.size() / kScrambledByteSize);
  UnscramblePin(key, pin, plain);
  return plain;
}

// Sends a command that costs a try if its PIN is wrong. It is the counter that tells whether it
// was: it has fallen below `tries_before`, or without one below its maximum. A change, which has
// none, is made once the token has confirmed it: if the counter cannot be read then, the user must
// not be told to try the old PIN again.
uint32_t PresentPin(CApduExchange& card, TokenDeviceContext* ctx, Bytes command,
                    std::optional<uint8_t> tries_before) {
  const int32_t status = card.Send(command);
  uint32_t result = card.ResultOf(status);
  if (status == kSwPinpadRefused) return result;
  if (status == kSwPinpadWaiting) {
    result = PinpadWaitVerify(ctx);
    if (result != kOk) return result;
  }

  PinInfo after;
  if (const uint32_t rc = card.ReadPinInfo(kUserPinReference, &after); rc != kOk) {
    return tries_before ? rc : result;
  }
  if (after.tries_left == 0) return CardError(kSwPinBlocked);
  if (after.tries_left < tries_before.value_or(after.max_tries)) {
    return CardError(kSwWrongPin + after.tries_left);
  }
  return result;
}

}  // namespace

uint32_t CApduExchange::ReadPinInfo(uint8_t reference, PinInfo* info) {
  const uint32_t rc = Run(BareCommand({0x10, 0xF6, 0x00, reference}, sizeof *info));
  if (rc != kOk) return rc;
  return CopyReply(MutableBytesOf(*info)) ? kOk : kErrFailed;
}

uint32_t CApduExchange::VerifyPinEncrypted(uint32_t type, Bytes pin) {
  const auto plain = PlainPin(ctx_->pin_scramble_key, IsScrambledPin(type), pin);
  SecureZero(ctx_->pin_scramble_key);
  if (!plain) return kErrBadArgument;

  PinInfo before;
  if (const uint32_t rc = ReadPinInfo(kUserPinReference, &before); rc != kOk) return rc;
  ByteVector block;
  if (const uint32_t rc = WrapForDevice(0, *plain, true, &block); rc != kOk) return rc;
  return PresentPin(*this, ctx_, ExtendedCommand(kVerifyPin, {block}), before.tries_left);
}

uint32_t CApduExchange::ChangePinEncrypted(uint32_t type, Bytes old_pin, Bytes new_pin) {
  const auto old_plain = PlainPin(ctx_->pin_scramble_key, IsScrambledPin(type), old_pin);
  const auto new_plain = PlainPin(ctx_->pin_scramble_key, IsScrambledPin(type), new_pin);
  SecureZero(ctx_->pin_scramble_key);
  if (!old_plain || !new_plain) return kErrBadArgument;
  SecretBytes both;
  Append(both, *old_plain, ByteString(0), *new_plain);

  PinInfo before;
  if (const uint32_t rc = ReadPinInfo(kUserPinReference, &before); rc != kOk) return rc;
  ByteVector block;
  if (const uint32_t rc = WrapForDevice(0, both, true, &block); rc != kOk) return rc;
  ctx_->flags |= kContextPinChangeSent;
  return PresentPin(*this, ctx_, ShortCommand(kChangePin, {block}), std::nullopt);
}

uint32_t CApduExchange::SetInitialPin(Bytes /*admin_pin*/, Bytes user_pin) {
  // Without a block the token takes the PIN on its own pad.
  ByteVector block;
  if ((ctx_->info->user_pin.flags & kWantsInitialPinWrapped) == kWantsInitialPinWrapped) {
    const bool scrambled = user_pin.size() >= kShortestScrambledInitialPin;
    const auto plain = PlainPin(ctx_->pin_scramble_key, scrambled, user_pin);
    SecureZero(ctx_->pin_scramble_key);
    if (!plain) return kErrBadArgument;
    if (const uint32_t rc = WrapForDevice(0, *plain, true, &block); rc != kOk) return rc;
  }
  const int32_t status = Send(ShortCommand(kSetInitialPin, {block}));
  return status == kSwPinpadWaiting ? PinpadWait(ctx_, kWaitForInitialPin) : ResultOf(status);
}

}  // namespace Zemba
