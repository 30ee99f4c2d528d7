// The operations that prove, change and set the PINs.
#include "driver/apdu_exchange.h"
#include "driver/token_driver.h"

namespace Zemba {
namespace {

// In TokenSettings::pin_entry_mode.
constexpr uint32_t kEntryPlaceMask = 0x0E;
constexpr uint32_t kEntryOnPinpad = 0x02;

// The keys of the external authentication.
constexpr uint8_t kAdminKey = 0;
constexpr uint8_t kInitKey = 1;

bool TakesPinOnPinpad(const TokenInfo& info) {
  return (info.settings.pin_entry_mode & kEntryPlaceMask) == kEntryOnPinpad &&
         (info.features.flags & kFeaturePinpad) != 0;
}

uint32_t AuthoriseInitialisation(CApduExchange& card, uint32_t features,
                                 const TokenInitParams& params) {
  if ((features & kFeatureInitNeedsAuthentication) == 0) return kOk;
  if (params.authentication_key != nullptr) {
    const uint8_t key = (features & kFeatureSeparateInitKey) != 0 ? kInitKey : kAdminKey;
    return card.ExternalAuthenticate(key, {params.authentication_key, sizeof(TripleDesKey)});
  }
  if ((params.flags & TokenInitParams::kSkipAdminPin) != 0) return kOk;
  if (params.admin_pin_length > sizeof(TripleDesKey)) return kErrBadArgument;
  return card.ExternalAuthenticate(kAdminKey, {params.admin_pin, params.admin_pin_length});
}

}  // namespace

uint32_t Drv_VerifyPin(TokenDeviceContext* ctx, uint32_t type, const uint8_t* pin,
                       uint32_t length) {
  if (IsAdminPin(type)) return CApduExchange(ctx).ExternalAuthenticate(kAdminKey, {pin, length});
  if (TakesPinOnPinpad(*ctx->info)) return Drv_Control(ctx, kControlPinpadVerifyPin, nullptr);
  return CApduExchange(ctx).VerifyPinEncrypted(type, {pin, length});
}

uint32_t Drv_ChangePin(TokenDeviceContext* ctx, uint32_t type, const uint8_t* old_pin,
                       uint32_t old_length, const uint8_t* new_pin, uint32_t new_length) {
  CApduExchange card(ctx);
  if (IsAdminPin(type)) return card.ChangeAuthKey({old_pin, old_length}, {new_pin, new_length});
  return card.ChangePinEncrypted(type, {old_pin, old_length}, {new_pin, new_length});
}

uint32_t Drv_UnblockPin(TokenDeviceContext* ctx, uint32_t /*reserved*/, const uint8_t* admin_key,
                        uint32_t key_length, const uint8_t* new_pin, uint32_t pin_length) {
  return CApduExchange(ctx).UnblockPin({admin_key, key_length}, {new_pin, pin_length});
}

uint32_t Drv_InitializeToken(TokenDeviceContext* ctx, const TokenInitParams* params) {
  CApduExchange card(ctx);
  const uint32_t rc = AuthoriseInitialisation(card, ctx->info->features.flags, *params);
  if (rc != kOk) return rc;
  return card.SetInitialPin({params->admin_pin, params->admin_pin_length},
                            {params->user_pin, params->user_pin_length});
}

}  // namespace Zemba
