// Listing, connecting and describing tokens.

#include <array>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/text.h"
#include "device/device_guard.h"
#include "device/device_manager.h"
#include "device/dispatcher.h"
#include "device/login.h"
#include "device/token_commands.h"
#include "skf/device_names.h"
#include "skf/host_buffers.h"
#include "skf/results.h"
#include "skf/skf_impl.h"

namespace Zemba {
namespace {

constexpr DWORD kSettlingTimeMs = 68;
constexpr std::string_view kManufacturer = "QVN";

CCriticalSection snapshot_lock;
std::array<char, kDeviceListSize> snapshot;

bool DeviceListHasChanged() {
  std::array<char, kDeviceListSize> list{};
  Drv_EnumDevices(list.data(), kDeviceListSize);
  const CCriticalSectionLock lock(snapshot_lock);
  return std::exchange(snapshot, list) != list;
}

std::vector<std::string> PresentDeviceNames() {
  // Windows lists a token a moment before it answers.
  if (DeviceListHasChanged()) Sleep(kSettlingTimeMs);
  std::array<uint32_t, kDeviceNameCount> ids{};
  uint32_t count = 0;
  if (EnumTokenDevices(ids, &count) != kOk) return {};
  std::vector<std::string> names;
  for (const uint32_t id : std::span(ids).first(count)) names.push_back(DeviceName(id));
  return names;
}

std::vector<std::string> PossibleDeviceNames() {
  std::vector<std::string> names(kDeviceNameCount);
  for (uint32_t id = 0; id < kDeviceNameCount; ++id) names[id] = DeviceName(id);
  return names;
}

ULONG Kibibytes(uint64_t first, uint64_t second) {
  return static_cast<ULONG>((first + second) >> 10);
}

DEVINFO Describe(const TokenInfo& token) {
  const TokenSettings& settings = token.settings;
  DEVINFO info = {
      .Version = {1, 0},
      .HWVersion = {settings.hardware_version[0], settings.hardware_version[1]},
      .FirmwareVersion = {settings.firmware_version[0], settings.firmware_version[1]},
      .AlgAsymCap = SGD_RSA,
      .AlgHashCap = SGD_SHA1 | SGD_SHA256,
      .DevAuthAlgId = SGD_DES_CBC,
      .TotalSpace = Kibibytes(settings.public_space.capacity, settings.private_space.capacity),
      .FreeSpace = Kibibytes(settings.public_space.free, settings.private_space.free),
      .Reserved = {token.features.model_type == 'P' ? BYTE{0x14} : BYTE{0x15}},
  };
  FillField(info.Manufacturer, kManufacturer);
  FillField(info.Issuer, kManufacturer);
  FillField(info.Label, FieldText(settings.label).substr(0, sizeof info.Label - 1));
  SerialNumber serial = settings.shown_serial;
  TrimTrailingSpaces(serial);
  FillField(info.SerialNumber, FieldText(serial));
  return info;
}

}  // namespace

ULONG CSKFImpl::_SKF_EnumDev(BOOL present, char* names, ULONG* size) {
  const CFunctionTrace trace(__func__);
  if (size == nullptr) return SAR_INVALIDPARAMERR;
  const std::string list = JoinMultiString(present ? PresentDeviceNames() : PossibleDeviceNames());
  return Deliver(AsBytes(list), names, size);
}

ULONG CSKFImpl::_SKF_ConnectDev(const char* name, DEVHANDLE* device) {
  const CFunctionTrace trace(__func__);
  if (device == nullptr) return SAR_INVALIDPARAMERR;
  uint32_t id = 0;
  if (const ULONG rc = ParseDeviceName(name, &id); rc != SAR_OK) return rc;
  // Hosts keep a name that they were given, by this process or another, and connect by it later.
  if (!DeviceManager().FindById(id)) DeviceManager().Rescan();
  if (Dev_Connect(id) != kOk) return SAR_FAIL;
  *device = NewHandle(std::make_shared<DeviceRecord>(DeviceRecord{id, name}));
  return SAR_OK;
}

ULONG CSKFImpl::_SKF_DisConnectDev(DEVHANDLE device) {
  const CFunctionTrace trace(__func__);
  const auto record = ReleaseHandle<DeviceRecord>(device);
  if (!record) return SAR_INVALIDHANDLEERR;
  // Even if the token cannot be reached, this process's login ends.
  Dev_ClearLogin(record->id);
  Dev_Disconnect(record->id);
  return SAR_OK;
}

ULONG CSKFImpl::_SKF_GetDevInfo(DEVHANDLE device, DEVINFO* info) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<DeviceRecord>(device);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (info == nullptr) return SAR_INVALIDPARAMERR;
  *info = {};
  TokenInfo token;
  if (Dev_GetTokenInfo(record->id, kInfoEverything, &token) != kOk) return SAR_FAIL;
  *info = Describe(token);
  return SAR_OK;
}

ULONG CSKFImpl::_SKF_SetLabel(DEVHANDLE device, const char* label) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<DeviceRecord>(device);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (label == nullptr) return SAR_FAIL;
  TokenLabel field;
  FillField(field, {label, strnlen(label, field.size())}, ' ');
  return ToSar(Dev_Command(record->id, kControlWriteLabel, &field));
}

ULONG CSKFImpl::_SKF_GenRandom(DEVHANDLE device, BYTE* out, ULONG length) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<DeviceRecord>(device);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (out == nullptr) return SAR_INVALIDPARAMERR;
  return ToSar(Dev_GenRandom(record->id, {out, length}));
}

ULONG CSKFImpl::_SKF_Initialize(DEVHANDLE device) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<DeviceRecord>(device);
  if (!record) return SAR_INVALIDHANDLEERR;
  const TokenInitParams params = {.size = sizeof params,
                                  .flags = TokenInitParams::kSkipAdminPin,
                                  .authentication_key = settings::kExternalAuthKey.data()};
  return ToSar(Dev_InitializeToken(record->id, &params));
}

}  // namespace Zemba
