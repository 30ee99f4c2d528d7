#include "device/dispatcher.h"

#include "device/device_guard.h"
#include "device/device_manager.h"
#include "device/login.h"
#include "device/serial_class.h"

namespace Zemba {
namespace {

template <typename T>
uint32_t Answer(void* io, const T& value) {
  if (io == nullptr) return kErrBadArgument;
  *static_cast<T*>(io) = value;
  return kOk;
}

uint32_t ChangedClasses(CTokenDevice& device) {
  const uint32_t readable = kPublicFile | (IsLoginInvalid(kUserLogin, device) ? 0 : kPrivateFile);
  uint32_t loaded = device.LoadedClasses();
  // Private objects loaded under a login that has ended since must not be found any more, and the
  // cache drops only what it is told has changed.
  if ((loaded & ~readable) != 0) {
    device.flags &= ~CTokenDevice::kObjectsLoaded;
    loaded = 0;
  }
  return loaded == 0 ? readable | kEverythingChanged : readable & ~loaded;
}

// A program lets the token go, which has not changed: what every process knows of its chains
// stands, and so do the files' stamps. The content stamp goes on from where it was, so no later
// change takes one of them again. The token keeps the latest key, and the record of who agreed it;
// the record of its directory stands under the new content stamp.
void ResetAreaOfTheSameToken(CTokenDevice& device) {
  DeviceSharedArea& area = device.Area();
  const auto file_stamps = area.file_stamps;
  const uint32_t agreement_stamp = area.agreement_stamp;
  std::optional<DirectoryRecord> directory;
  if (device.RecordedDirectory()) directory = area.directory_record;
  device.shared.ResetDeviceHeader(false);
  area.file_stamps = file_stamps;
  area.agreement_stamp = agreement_stamp;
  if (directory) {
    area.directory_record = *directory;
    area.directory_record.content_stamp = area.content_stamp;
  }
}

uint32_t DrawPinScrambleKey(CTokenDevice& device, void* io) {
  PinScrambleKey& key = device.context.pin_scramble_key;
  const uint32_t rc = device.driver->GenRandom(&device.context, key.data(), Size32(key));
  return rc != kOk ? rc : Answer(io, key);
}

uint32_t EraseKey(uint32_t id, CTokenDevice& device, void* io) {
  if (const uint32_t rc = ConfirmUserLogin(id, device); rc != kOk) return rc;
  if ((id & kSkipLoginCheck) == 0 && device.HasFixedHardware()) return kOk;
  return device.Control(kControlEraseKey, io);
}

uint32_t RunPrepared(uint32_t id, CTokenDevice& device, uint32_t code, void* io) {
  switch (code) {
    case DeviceCommand::QueryChangedClasses:
      return Answer(io, ChangedClasses(device));
    case DeviceCommand::CheckUserLogin:
      return IsLoginInvalid(kUserLogin, device) ? kErrNotLoggedIn : kOk;
    case DeviceCommand::CheckContentStamp:
      return device.content_stamp == device.Area().content_stamp ? kOk : kErrInconsistent;
    case DeviceCommand::ResetSharedArea:
      ResetAreaOfTheSameToken(device);
      device.EndLogin();
      return kOk;
    case DeviceCommand::QueryModel:
      return Answer<uint32_t>(io, device.IsSecondModel() ? 1 : 0);
    case DeviceCommand::QuerySerialClass:
      return Answer(io, SerialClass(device.Info().device.serial));
    case DeviceCommand::NewPinScrambleKey:
      return DrawPinScrambleKey(device, io);
    case kControlEraseKey:
      return EraseKey(id, device, io);
    default:
      return device.Control(code, io);
  }
}

}  // namespace

uint32_t Dev_Command(uint32_t id, uint32_t code, void* io) {
  switch (code) {
    case DeviceCommand::CloseTransport:
      CDeviceGuard(id).CloseTransport();
      return kOk;
    case DeviceCommand::DestroyAllDevices:
      DeviceManager().DestroyAll();
      return kOk;
    case DeviceCommand::LockDevice:
      FindAndLockDevice(id);
      return kOk;
    case DeviceCommand::UnlockDevice:
      UnlockDevice(id);
      return kOk;
    case DeviceCommand::QueryChangedClasses:
      Answer(io, kEverythingChanged);  // stands if the device cannot be used
      [[fallthrough]];
    default:
      return WithDevice(id,
                        [&](CTokenDevice& device) { return RunPrepared(id, device, code, io); });
  }
}

}  // namespace Zemba
