#include "device/token_commands.h"

#include "common/settings.h"
#include "common/text.h"
#include "device/device_guard.h"
#include "device/file_store.h"
#include "device/login.h"
#include "device/process_table.h"

namespace Zemba {
namespace {

void ComputeFreeSpace(const FileDirectory& directory, TokenSettings& settings) {
  settings.public_space.free = settings.public_space.capacity;
  settings.private_space.free = settings.private_space.capacity;
  for (const FileEntry& entry : directory.entries) {
    BlockFileSpace& space = entry.IsPrivate() ? settings.private_space : settings.public_space;
    const auto used =
        static_cast<uint32_t>(directory.BlocksFor(entry.length) * directory.BlockSize());
    space.free = used < space.free ? space.free - used : 0;
  }
}

uint32_t WriteLabel(CTokenDevice& device, std::string_view text) {
  TokenLabel label;
  FillField(label, text, ' ');
  return device.Control(kControlWriteLabel, &label);
}

uint32_t Initialize(CTokenDevice& device, TokenInitParams params) {
  const bool default_pin = params.user_pin_length == 0;
  const SecretBytes user_pin =
      PinAsSent(device, kUserPin,
                default_pin ? AsBytes(settings::kDefaultUserPin)
                            : Bytes(params.user_pin, params.user_pin_length));
  params.user_pin = user_pin.data();
  params.user_pin_length = Size32(user_pin);

  SecretBytes admin_pin;
  if (params.admin_pin_length != 0) {
    admin_pin = PinAsSent(device, kAdminPin, {params.admin_pin, params.admin_pin_length});
    params.admin_pin = admin_pin.data();
    params.admin_pin_length = Size32(admin_pin);
  }

  if (const uint32_t rc = device.driver->InitializeToken(&device.context, &params); rc != kOk) {
    return rc;
  }
  if (const uint32_t rc = MarkDefaultUserPin(device, default_pin); rc != kOk) return rc;
  return params.label_length == 0 ? kOk : WriteLabel(device, {params.label, params.label_length});
}

uint32_t ClearFileSystem(CTokenDevice& device, bool blank_label) {
  const FileDirectory nothing{};
  const uint32_t rc = device.driver->UpdateBinary(&device.context, kDirectoryFile, 0,
                                                  sizeof nothing, BytesOf(nothing).data());
  return rc == kOk && blank_label ? WriteLabel(device, "") : rc;
}

void PostTokenInitialized(uint32_t id) {
  const CAppInfoLock lock(ProcessTable(), INFINITE);
  ProcessTable().PostDataEvent(kEventTokenInitialized, id, 0, {});
}

}  // namespace

uint32_t Dev_GetTokenInfo(uint32_t id, uint32_t requests, TokenInfo* info) {
  CDeviceGuard guard(id);
  CTokenDevice* device = guard.Prepare(id);
  if (device == nullptr) return guard.Device() != nullptr ? kErrFailed : guard.Status();

  // What cannot be refreshed is reported as it was last known.
  device->Control(kControlRefreshInfo);
  if ((requests & kInfoAdminPin) != 0 &&
      (device->Info().features.flags & kFeatureSeparateInitKey) != 0) {
    device->Control(kControlAdminPinInfo);
  }
  if ((requests & kInfoUserPin) != 0) device->Control(kControlUserPinInfo);
  *info = device->Info();

  FileDirectory directory;
  if ((requests & kInfoFreeSpace) != 0 &&
      FileStore_ReadDirectory(*device, kMaxFiles, directory) == kOk) {
    ComputeFreeSpace(directory, info->settings);
  }
  return kOk;
}

uint32_t Dev_GenRandom(uint32_t id, MutableBytes out) {
  return WithDevice(id, [&](CTokenDevice& device) {
    return device.driver->GenRandom(&device.context, out.data(), Size32(out));
  });
}

uint32_t Dev_InitializeToken(uint32_t id, const TokenInitParams* params) {
  uint32_t result = kOk;
  {
    CDeviceGuard guard(id);
    CTokenDevice* device = guard.Prepare(0);
    if (device == nullptr) return guard.Status();
    device->AnnounceChange();
    result = Initialize(*device, *params);
    // Even a failure may have erased the token.
    device->shared.ResetDeviceHeader(false);
    device->EndLogin();
    guard.Prepare(kSkipSelection);
  }
  if (result == kOk) PostTokenInitialized(id);
  return result;
}

uint32_t Dev_ClearFileSystem(uint32_t id, bool blank_label) {
  uint32_t result = kOk;
  {
    CDeviceGuard guard(id);
    CTokenDevice* device = guard.Prepare(id);
    if (device == nullptr) return guard.Status();
    result = ClearFileSystem(*device, blank_label);
    // The PINs have not changed, so a valid login outlives the reset.
    const bool login_valid = device->security_stamp == device->Area().security_stamp;
    device->shared.ResetDeviceHeader(false);
    if (login_valid) {
      device->security_stamp = device->Area().security_stamp;
      RecordUserLogin(*device);
    }
    guard.Prepare(kSkipSelection);
  }
  PostTokenInitialized(id);
  return result;
}

}  // namespace Zemba
