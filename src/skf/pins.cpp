// Logging in and out, and changing PINs.

#include "device/device_guard.h"
#include "device/dispatcher.h"
#include "device/login.h"
#include "device/token_commands.h"
#include "skf/host_buffers.h"
#include "skf/results.h"
#include "skf/skf_impl.h"

namespace Zemba {
namespace {

constexpr size_t kMinPinLength = 6;
constexpr size_t kMaxPinLength = 15;
constexpr size_t kMinNewPinLength = 8;
// Other software may have set one that is too long to verify.
constexpr size_t kMaxOldPinLength = 32;

// What hosts are told when no PIN was found wrong.
constexpr ULONG kNominalTries = 6;

std::optional<uint32_t> DevicePinType(ULONG pin_type) {
  if (pin_type == ADMIN_TYPE) return kAdminPin;
  if (pin_type == USER_TYPE) return kUserPin;
  return std::nullopt;
}

std::optional<Bytes> PinOfLength(const char* pin, size_t min, size_t max) {
  const std::optional<std::string_view> text = HostText(pin, max);
  return text && text->size() >= min ? std::optional(AsBytes(*text)) : std::nullopt;
}

std::optional<UserPinStatus> ReadUserPinStatus(uint32_t id) {
  UserPinStatus status{};
  return Dev_Command(id, kControlUserPinInfo, &status) == kOk ? std::optional(status)
                                                              : std::nullopt;
}

bool IsWrongPin(ULONG result) { return result == SAR_PIN_INCORRECT || result == SAR_PIN_LOCKED; }

ULONG ReportVerdict(uint32_t verdict, ULONG* tries_left) {
  const ULONG result = PinResultToSar(verdict);
  if (tries_left != nullptr && IsWrongPin(result)) *tries_left = verdict & kTriesLeftMask;
  return result;
}

ULONG ChangePin(uint32_t id, ULONG pin_type, const char* old_pin, const char* new_pin,
                ULONG* tries_left) {
  if (old_pin == nullptr || new_pin == nullptr) return SAR_INVALIDPARAMERR;
  const std::optional<uint32_t> type = DevicePinType(pin_type);
  if (!type) return SAR_NOTSUPPORTYETERR;
  const std::optional<Bytes> from = PinOfLength(old_pin, kMinPinLength, kMaxOldPinLength);
  const std::optional<Bytes> to = PinOfLength(new_pin, kMinNewPinLength, kMaxPinLength);
  if (!from || !to) return SAR_PIN_LEN_RANGE;
  return ReportVerdict(Dev_ChangePin(id, *type, *from, *to), tries_left);
}

}  // namespace

ULONG CSKFImpl::_SKF_VerifyPIN(HAPPLICATION application, ULONG pin_type, const char* pin,
                               ULONG* tries_left) {
  const CFunctionTrace trace(__func__);
  if (tries_left != nullptr) *tries_left = kNominalTries;
  const auto record = OpenHandle<ApplicationRecord>(application);
  if (!record) return SAR_INVALIDHANDLEERR;
  const std::optional<uint32_t> type = DevicePinType(pin_type);
  if (!type) return SAR_NOTSUPPORTYETERR;
  if (pin == nullptr) return SAR_INVALIDPARAMERR;
  const std::optional<Bytes> bytes = PinOfLength(pin, kMinPinLength, kMaxPinLength);
  if (!bytes) return SAR_PIN_LEN_RANGE;
  return ReportVerdict(Dev_VerifyPin(record->DeviceId(), *type, *bytes), tries_left);
}

ULONG CSKFImpl::_SKF_ChangePIN(HAPPLICATION application, ULONG pin_type, const char* old_pin,
                               const char* new_pin, ULONG* tries_left) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ApplicationRecord>(application);
  if (!record) return SAR_INVALIDHANDLEERR;
  // What the host is told when the tries cannot be read, also if the change throws.
  if (tries_left != nullptr) *tries_left = kNominalTries;
  const ULONG result = ChangePin(record->DeviceId(), pin_type, old_pin, new_pin, tries_left);
  if (tries_left != nullptr && !IsWrongPin(result)) {
    const std::optional<UserPinStatus> status = ReadUserPinStatus(record->DeviceId());
    *tries_left = status ? status->pin.tries_left : kNominalTries;
  }
  return result;
}

ULONG CSKFImpl::_SKF_GetPINInfo(HAPPLICATION application, ULONG pin_type, ULONG* max_tries,
                                ULONG* tries_left, BOOL* is_default) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ApplicationRecord>(application);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (!max_tries || !tries_left || !is_default) return SAR_INVALIDPARAMERR;
  if (pin_type == ADMIN_TYPE) return SAR_NOTSUPPORTYETERR;
  TokenInfo token;
  if (Dev_GetTokenInfo(record->DeviceId(), kInfoEverything, &token) != kOk) return SAR_FAIL;
  *max_tries = token.user_pin.max_tries;
  *tries_left = token.user_pin.tries_left;
  *is_default = static_cast<BOOL>(token.settings.flags & kSettingDefaultUserPin);
  return SAR_OK;
}

ULONG CSKFImpl::_SKF_GetSecureState(HAPPLICATION application) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ApplicationRecord>(application);
  if (!record) return SAR_INVALIDHANDLEERR;
  return _GetPinStatus(record->DeviceId()) ? SAR_OK : SAR_USER_NOT_LOGGED_IN;
}

ULONG CSKFImpl::_SKF_ClearSecureState(HAPPLICATION application) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ApplicationRecord>(application);
  if (!record) return SAR_INVALIDHANDLEERR;
  return ToSar(Dev_ClearLogin(record->DeviceId()));
}

bool CSKFImpl::_GetPinStatus(uint32_t id) {
  const CFunctionTrace trace(__func__);
  const CDeviceGuard hold(id);
  return hold.Device() &&
         (ReadUserPinStatus(id).value_or(UserPinStatus{}).state & UserPinStatus::kLoggedIn) != 0 &&
         !IsLoginInvalid(kUserLogin, *hold.Device());
}

}  // namespace Zemba
