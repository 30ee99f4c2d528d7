#include "device/login.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "common/settings.h"
#include "common/win_handle.h"
#include "crypto/random.h"
#include "device/device_guard.h"
#include "device/device_manager.h"
#include "driver/pin_scrambler.h"

namespace Zemba {
namespace {

constexpr size_t kMaxCachedPin = 32;
constexpr size_t kMd5Size = 16;

uint32_t LoginOf(uint32_t type) { return IsAdminPin(type) ? kAdminLogin : kUserLogin; }

// On a copy of the login, which a logout cannot empty between the test and the use.
bool IsValid(const LoginCache& copy, uint32_t login, const CTokenDevice& device) {
  return device.security_stamp == device.Area().security_stamp && (copy.flags & login) != 0;
}

bool SendsDigest(const CTokenDevice& device, uint32_t type) {
  const uint32_t feature = IsAdminPin(type) ? kFeatureAdminPinDigest : kFeatureUserPinDigest;
  return (device.Info().features.flags & feature) != 0;
}

// The digest of a scrambled PIN cannot be right, and would cost a try.
bool CanSend(const CTokenDevice& device, uint32_t type, Bytes pin) {
  return pin.size() <= kMaxCachedPin && !(IsScrambledPin(type) && SendsDigest(device, type));
}

// Keeps the shared count of tries, and turns the token's verdict on a PIN into our result.
uint32_t RecordVerdict(CTokenDevice& device, uint32_t type, uint32_t result) {
  PinInfo& pin = IsAdminPin(type) ? device.Info().admin_pin : device.Info().user_pin;
  if (result == kOk) pin.tries_left = pin.max_tries;
  const bool blocked = result == CardError(kSwPinBlocked);
  if (!blocked && (result & ~kTriesLeftMask) != CardError(kSwWrongPin)) return result;

  // Another process may have cached this very PIN, and must not spend more tries on it.
  AdvanceStamp(&device.Area().security_stamp);
  const uint32_t tries_left = blocked ? 0 : result & kTriesLeftMask;
  pin.tries_left = LowByte(tries_left);
  return kErrWrongPin + tries_left;
}

// Every process, this one too, must then log in again before its next private operation.
void EndEveryLogin(CTokenDevice& device) {
  AdvanceStamp(&device.Area().security_stamp);
  device.EndLogin();
}

// A change that the token may have made ends every login, this one's too, whatever came back, and
// also when the driver failed before an answer could: no process may present the PIN that it kept.
template <typename Change>
uint32_t RunPinChange(CTokenDevice& device, uint32_t type, Change change) {
  device.context.flags &= ~kContextPinChangeSent;
  const auto sent = [&device] { return (device.context.flags & kContextPinChangeSent) != 0; };
  uint32_t rc = kErrFailed;
  try {
    rc = RecordVerdict(device, type, change());
  } catch (...) {
    if (sent()) EndEveryLogin(device);
    throw;
  }
  if (rc == kOk || sent()) EndEveryLogin(device);
  return rc;
}

template <auto Cipher>
bool UnderWrappingKey(MutableBytes key) {
  const Bytes wrapping_key = settings::kCacheWrappingKey;
  return Cipher(key.data(), Size32(key), wrapping_key.data(), Size32(wrapping_key), 0) != 0;
}

bool KeepScrambleKey(const TokenDeviceContext& context, LoginCache& login) {
  CopyBytes(login.wrapped_scramble_key, context.pin_scramble_key);
  return UnderWrappingKey<DevCrypto_EcbEncrypt>(login.wrapped_scramble_key);
}

// The driver wipes the scramble key after each use, so the cached PIN needs a new one each time.
bool Rescramble(TokenDeviceContext& context, LoginCache& login) {
  auto old_key = login.wrapped_scramble_key;
  if (!UnderWrappingKey<DevCrypto_EcbDecrypt>(old_key) || !MakePinScrambleKey(context)) {
    return false;
  }
  SecretArray<kMaxCachedPin> pin;
  const uint32_t length = UnscramblePin(old_key, login.pin, pin);
  ScramblePin(context.pin_scramble_key, Bytes(pin).first(length), login.pin);
  return true;
}

// Any outcome but success ends the login. A logout that comes while the token decides wins.
uint32_t LogIn(CTokenDevice& device, uint32_t type, LoginCache login, uint32_t ended) {
  const uint32_t rc = [&] {
    if (login.scrambled && !KeepScrambleKey(device.context, login)) return kErrFailed;
    type = (type & ~kPinScrambled) | (login.scrambled ? kPinScrambled : 0);
    return RecordVerdict(
        device, type,
        device.driver->VerifyPin(&device.context, type, login.pin.data(), Size32(login.pin)));
  }();
  if (rc != kOk) {
    device.EndLogin();
  } else {
    device.security_stamp = device.Area().security_stamp;
    device.agreements_checked = device.context.agreements;
    device.KeepLogin(std::move(login), ended);
  }
  // Any verification replaces the user's login, if only with the administrator's.
  RecordUserLogin(device);
  return rc;
}

// One that was killed could not give up its slot. One whose id another process has taken since
// costs every process the question to the token after each turn, until the stamp moves.
bool IsRunning(uint32_t process_id) {
  const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, process_id));
  // Another user's process may not let itself be opened, and runs for all that we know.
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// Whether the slot tells of another process that holds the user's login under `security_stamp`.
bool HoldsElsewhere(const LoginHolder& slot, uint32_t security_stamp) {
  const uint32_t holder = Snapshot(slot.process_id);
  return holder != 0 && holder != GetCurrentProcessId() &&
         Snapshot(slot.security_stamp) == security_stamp && IsRunning(holder);
}

bool TokenHoldsUserLogin(CTokenDevice& device) {
  UserPinStatus status{};
  return device.Control(kControlUserPinInfo, &status) == kOk &&
         (status.state & UserPinStatus::kLoggedIn) != 0;
}

// This process's, or one that another process recorded under the stamp that still stands. A build
// of the library that knows no slots records its logins in one field, which it never clears.
bool SomeProcessHoldsUserLogin(const CTokenDevice& device) {
  const DeviceSharedArea& area = device.Area();
  const uint32_t stamp = Snapshot(area.security_stamp);
  return !IsLoginInvalid(kUserLogin, device) || Snapshot(area.user_login_stamp) == stamp ||
         std::ranges::any_of(area.login_holders, [stamp](const LoginHolder& slot) {
           return HoldsElsewhere(slot, stamp);
         });
}

void LeaveUserLogin(CTokenDevice& device) {
  for (LoginHolder& slot : device.Area().login_holders) {
    if (Snapshot(slot.process_id) == GetCurrentProcessId()) slot = {};
  }
}

// With every slot taken, the login is recorded as a build without slots records it, and every
// process then asks the token after each turn until the security stamp moves.
void HoldUserLogin(CTokenDevice& device) {
  DeviceSharedArea& area = device.Area();
  const LoginHolder held = {GetCurrentProcessId(), device.security_stamp};
  auto& slots = area.login_holders;
  const auto is_held = [&held](const LoginHolder& slot) {
    return Snapshot(slot.process_id) == held.process_id &&
           Snapshot(slot.security_stamp) == held.security_stamp;
  };
  if (std::ranges::any_of(slots, is_held)) return;
  LeaveUserLogin(device);
  const auto free = std::ranges::find_if(slots, [&held](const LoginHolder& slot) {
    return !HoldsElsewhere(slot, held.security_stamp);
  });
  if (free != slots.end()) {
    *free = held;
  } else {
    area.user_login_stamp = held.security_stamp;
  }
}

}  // namespace

void EndLoginThatTheTokenLost(CTokenDevice& device) {
  // A logout while another process held the token could not give up this process's slot.
  RecordUserLogin(device);
  if (device.context.agreements == device.agreements_checked) return;
  device.agreements_checked = device.context.agreements;
  // The PIN status tells nothing of the administrator, so where a reset looks like a hand-over,
  // that login ends at each agreement, and its holder gives the PIN again.
  if ((device.context.flags & kContextOpenPerOperation) != 0 && device.IsLoggedIn(kAdminLogin)) {
    device.EndLogin();
  }
  // Whoever logs in first after a reset gives the token a login again, which must not stand in for
  // the ones that ended: they end for every process here, though no PIN failed or changed.
  if (SomeProcessHoldsUserLogin(device) && !TokenHoldsUserLogin(device)) EndEveryLogin(device);
}

void RecordUserLogin(CTokenDevice& device) {
  if (IsLoginInvalid(kUserLogin, device)) {
    LeaveUserLogin(device);
  } else {
    HoldUserLogin(device);
  }
}

bool IsLoginInvalid(uint32_t login, const CTokenDevice& device) {
  return device.security_stamp != device.Area().security_stamp || !device.IsLoggedIn(login);
}

uint32_t VerifyPinCore(CTokenDevice& device, uint32_t type, Bytes pin) {
  // Also before the host's own PIN, whose login would hide from the others that theirs was lost.
  EndLoginThatTheTokenLost(device);
  uint32_t ended = 0;
  LoginCache login = device.Login(&ended);
  if (pin.data() != nullptr) {
    if (!CanSend(device, type, pin)) return kErrBadArgument;
    login = {LoginOf(type), PinAsSent(device, type, pin), IsScrambledPin(type)};
  } else if (!IsValid(login, LoginOf(type), device)) {
    return kErrNotLoggedIn;
  } else if (login.scrambled && !Rescramble(device.context, login)) {
    return kErrFailed;
  }
  return LogIn(device, type, std::move(login), ended);
}

uint32_t ConfirmUserLogin(uint32_t id, CTokenDevice& device) {
  return (id & kSkipLoginCheck) != 0 ? kOk : VerifyPinCore(device, kUserPin, {});
}

SecretBytes PinAsSent(const CTokenDevice& device, uint32_t type, Bytes pin) {
  if (!SendsDigest(device, type)) return ToSecret(pin);
  SecretBytes digest(kMd5Size);
  if (DevCrypto_Digest(pin.data(), Size32(pin), digest.data(), kDevDigestMd5) == 0) {
    throw std::runtime_error("libcrypto has no MD5");
  }
  return digest;
}

uint32_t MarkDefaultUserPin(CTokenDevice& device, bool is_default) {
  const uint32_t old_flags = device.Info().settings.flags;
  uint32_t flags =
      (old_flags & ~kSettingDefaultUserPin) | (is_default ? kSettingDefaultUserPin : 0);
  return flags == old_flags ? kOk : device.Control(kControlWriteSettingFlags, &flags);
}

bool MakePinScrambleKey(TokenDeviceContext& context) {
  return Crypto_SeedAndRandom({}, context.pin_scramble_key) == 1;
}

uint32_t Dev_VerifyPin(uint32_t id, uint32_t type, Bytes pin) {
  return WithDevice(id, [&](CTokenDevice& device) { return VerifyPinCore(device, type, pin); });
}

uint32_t Dev_ChangePin(uint32_t id, uint32_t type, Bytes old_pin, Bytes new_pin) {
  return WithDevice(id, [&](CTokenDevice& device) {
    if (!CanSend(device, type, old_pin) || !CanSend(device, type, new_pin)) return kErrBadArgument;
    const SecretBytes from = PinAsSent(device, type, old_pin);
    const SecretBytes to = PinAsSent(device, type, new_pin);
    const uint32_t rc = RunPinChange(device, type, [&] {
      return device.driver->ChangePin(&device.context, type, from.data(), Size32(from), to.data(),
                                      Size32(to));
    });
    // The PIN is changed. A mark that stays set only asks the user for a change once more.
    if (rc == kOk && !IsAdminPin(type)) MarkDefaultUserPin(device, false);
    return rc;
  });
}

uint32_t Dev_UnblockPin(uint32_t id, Bytes admin_pin, Bytes new_pin) {
  return WithDevice(id, [&](CTokenDevice& device) {
    const bool given = admin_pin.data() != nullptr;
    const LoginCache login = device.Login();
    if (!given && !IsValid(login, kAdminLogin, device)) return kErrNotLoggedIn;
    const SecretBytes key = given ? PinAsSent(device, kAdminPin, admin_pin) : login.pin;
    const SecretBytes pin = PinAsSent(device, kUserPin, new_pin);
    const uint32_t rc = RunPinChange(device, kAdminPin, [&] {
      return device.driver->UnblockPin(&device.context, 0, key.data(), Size32(key), pin.data(),
                                       Size32(pin));
    });
    if (rc == kOk) MarkDefaultUserPin(device, false);
    return rc;
  });
}

// Not under the guard: the login ends at once, whoever holds the token and for however long. The
// slot is given up now if no one holds the token, and else at this process's next command.
uint32_t Dev_ClearLogin(uint32_t id) {
  const DevicePtr device = DeviceManager().FindById(id & kDeviceIdMask);
  if (!device) return kErrNoDevice;
  device->EndLogin();
  // Found first, as every command finds it, so that the mutex is seen as the thread that found it
  // left it.
  if (!device->shared.FindDeviceMutex(device->name)) return kOk;
  const CSharedMemory::ScopedLock lock(device->shared, 0);
  if (lock.Held() && device->shared.Data() != nullptr) LeaveUserLogin(*device);
  return kOk;
}

}  // namespace Zemba
