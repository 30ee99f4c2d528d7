#include "device/device_guard.h"

#include <utility>

#include "common/text.h"
#include "device/device_manager.h"
#include "device/dispatcher.h"
#include "device/key_agreements.h"
#include "device/login.h"

namespace Zemba {
namespace {

constexpr uint32_t kLockTimeoutMs = 60'000;
constexpr uint16_t kDeviceInformationSize = 100;

uint32_t Open(CTokenDevice& device) {
  return device.driver->OpenDevice(device.name.c_str(), 0, &device.context);
}

ByteVector DeviceKeyOf(const TokenDeviceContext& context) {
  const Bytes key = AtMost(Bytes(context.device_key), context.device_key_length);
  return {key.begin(), key.end()};
}

// A selection fails when the token has been unplugged since the transport was opened. Then the
// token is forgotten, and the key that it had tells nothing of the next one.
uint32_t SelectOrReconnect(CTokenDevice& device, ByteVector& known_key) {
  if (device.driver->Select(&device.context, kCurrentFile) == kOk) return kOk;
  device.ForgetToken();
  known_key.clear();
  Open(device);
  return device.driver->Select(&device.context, kResetAndSelectRoot);
}

void SetSizes(TokenInfo& info) {
  info.device.size = kDeviceInformationSize;
  info.features.size = sizeof info.features;
  info.settings.size = sizeof info.settings;
}

// The size is set last, so that a process that dies before leaves the record unread.
void Complete(CTokenDevice& device) {
  TokenInfo& info = device.Info();
  info.settings.shown_serial = info.device.serial;
  PadWithSpaces(info.settings.shown_serial);
  device.shared.SetTokenInfoSize(sizeof info);
  device.token_confirmed = true;
}

uint32_t ReadTokenInfo(CTokenDevice& device) {
  device.shared.SetTokenInfoSize(0);
  SetSizes(device.Info());
  if (const uint32_t rc = device.driver->ReadTokenInfo(&device.context); rc != kOk) return rc;
  Complete(device);
  return kOk;
}

// Whether the token answered in the envelope, under the key that this process had agreed with it
// when it had made `agreements`.
bool AnsweredUnderKeptKey(const TokenDeviceContext& context, uint32_t agreements) {
  return context.agreements == agreements && (context.flags & kContextSecureActive) != 0;
}

// The area outlives the token that it describes. While no process looked, that token may have been
// exchanged for another, which would then be described, and given PINs, as the one before. The
// serial number tells one token from another.
uint32_t ConfirmToken(CTokenDevice& device, ByteVector& known_key) {
  DeviceInformation seen{};
  uint32_t rc = device.Control(kControlDeviceInformation, &seen);
  // A device module of another maker may know only the control codes that read the information
  // whole, which the driver then fills into a record of ours: never the area's.
  if (rc == kErrBadArgument) {
    TokenInfo whole{};
    SetSizes(whole);
    struct Restore {
      TokenDeviceContext& context;
      TokenInfo* area;
      ~Restore() { context.info = area; }
    } restore{device.context, std::exchange(device.context.info, &whole)};
    rc = device.driver->ReadTokenInfo(&device.context);
    seen = whole.device;
  }
  if (rc != kOk) return rc;
  if (seen.serial == device.Info().device.serial) {
    device.token_confirmed = true;
    return kOk;
  }
  device.TakeForAnotherToken();
  known_key.clear();
  return ReadTokenInfo(device);
}

uint32_t PrepareDevice(CTokenDevice& device, uint32_t options) {
  device.ForgetUnrecordedChanges();
  ByteVector known_key = DeviceKeyOf(device.context);
  if (device.context.handle == nullptr) {
    if (const uint32_t rc = Open(device); rc != kOk) return rc;
  }
  bool answered_under_kept_key = false;
  if ((options & kSkipSelection) == 0) {
    const uint32_t agreements = device.context.agreements;
    if (const uint32_t rc = SelectOrReconnect(device, known_key); rc != kOk) return rc;
    answered_under_kept_key = AnsweredUnderKeptKey(device.context, agreements);
    // While the directory is the current file, a look at it costs one command.
    RecordAgreement(device);
  }
  // A token that does not answer under the key agreed before the transport was closed may have been
  // unplugged, and written on another computer meanwhile.
  if (std::exchange(device.closed_until_next_call, false) && !answered_under_kept_key) {
    device.known_chains = {};
    device.token_confirmed = false;
  }
  if (device.Info().size == 0 || (options & kRereadTokenInfo) != 0) {
    if (const uint32_t rc = ReadTokenInfo(device); rc != kOk) return rc;
  } else if (!device.token_confirmed) {
    if (const uint32_t rc = ConfirmToken(device, known_key); rc != kOk) return rc;
  }
  // Only PINs need the key. If it cannot be read now, the next command tries again.
  if (device.context.device_key_length == 0) device.Control(kControlReadDeviceKey);

  // Over a pipe, whose handle outlives the token in its port, the channel reads the key anew when
  // the token refuses to agree under the old one. Another key is another token.
  if (!known_key.empty() && device.context.device_key_length != 0 &&
      DeviceKeyOf(device.context) != known_key) {
    device.TakeForAnotherToken();
    return ReadTokenInfo(device);
  }
  EndLoginThatTheTokenLost(device);
  return kOk;
}

DevicePtr Locked(const DevicePtr& device) {
  return device && AttachAndLockDevice(*device) ? device : nullptr;
}

}  // namespace

bool AttachAndLockDevice(CTokenDevice& device) {
  if (device.IsRemoved() || !device.shared.FindDeviceMutex(device.name)) return false;
  const CSharedMemory::ScopedLock lock(device.shared, kLockTimeoutMs);
  if (!lock.Held()) return false;
  // Only under the mutex can the area be exchanged without pulling it from under another thread.
  if (!device.shared.CheckDevice()) device.AttachArea();
  if (device.forget_when_held.exchange(false)) device.ForgetToken();
  return device.shared.Lock(0);
}

DevicePtr FindAndLockDevice(uint32_t id) {
  return Locked(DeviceManager().FindById(id & kDeviceIdMask));
}

bool UnlockDevice(uint32_t id) {
  const DevicePtr device = DeviceManager().FindById(id & kDeviceIdMask);
  if (device) device->shared.Unlock();
  return device != nullptr;
}

CDeviceGuard::CDeviceGuard(uint32_t id)
    : CDeviceGuard(DeviceManager().FindById(id & kDeviceIdMask)) {}

CDeviceGuard::CDeviceGuard(const DevicePtr& device)
    : device_(Locked(device)), status_(device_ ? kOk : kErrNoDevice) {
  if (device_) ++device_->guards;
}

CDeviceGuard::~CDeviceGuard() {
  if (!device_) return;
  device_->Control(kControlEndOfCommand);
  // Under the mutex, so never under a command of another thread; one may have connected since.
  if (--device_->guards == 0 && device_->host_handles == 0 && device_->context.handle != nullptr) {
    device_->CloseUntilNextCall();
  }
  device_->shared.Unlock();
}

CTokenDevice* CDeviceGuard::Prepare(uint32_t options) {
  if (device_) status_ = PrepareDevice(*device_, options);
  return status_ == kOk ? device_.get() : nullptr;
}

void CDeviceGuard::CloseTransport() {
  if (device_) device_->CloseTransport();
}

uint32_t CDeviceGuard::CloseIfOpen() {
  if (!device_ || device_->context.handle == nullptr) return kErrFailed;
  return device_->CloseTransport();
}

uint32_t Dev_Open(uint32_t id) {
  return WithDevice(id, [](CTokenDevice&) { return kOk; });
}

uint32_t Dev_Connect(uint32_t id) {
  return WithDevice(id, [](CTokenDevice& device) {
    ++device.host_handles;
    return kOk;
  });
}

uint32_t Dev_Disconnect(uint32_t id) {
  const DevicePtr device = DeviceManager().FindById(id & kDeviceIdMask);
  if (!device) return kErrNoDevice;
  // Counted down even if the token is not free within the minute, so that the next call that holds
  // it closes the transport.
  --device->host_handles;
  // Guards nest, so a command of another thread or process is waited for once.
  CDeviceGuard guard(device);
  if (guard.Device() == nullptr) return guard.Status();
  const uint32_t rc = Dev_Command(id, DeviceCommand::ResetSharedArea, nullptr);
  // Under the mutex, so never under a command that runs; another thread may have connected since.
  // Over a pipe, whose handle lasts one command, what this process knew of the chains goes too.
  if (device->host_handles == 0) guard.CloseTransport();
  return rc;
}

uint32_t Dev_CloseTransport(uint32_t id) {
  CDeviceGuard guard(id);
  return guard.Prepare(id) ? guard.CloseIfOpen() : kErrFailed;
}

}  // namespace Zemba
