#include "device/token_device.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "common/text.h"

namespace Zemba {
namespace {

// The two models that the library serves.
constexpr std::string_view kFirstModel = "6105";
constexpr std::string_view kSecondModel = "6147";

}  // namespace

CTokenDevice::CTokenDevice(std::string device_name, const TokenDriverFunctionList* module)
    : name(std::move(device_name)), driver(module) {
  context.crypto = &kDevCryptoFunctions;
}

// The transport stays as it is: this may run under the loader lock, where PC/SC must not be called.
CTokenDevice::~CTokenDevice() { SecureZero(&context, sizeof context); }

bool CTokenDevice::IsAcceptedModel(const ModelNumber& model) {
  return FieldText(model) == kFirstModel || FieldText(model) == kSecondModel;
}

bool CTokenDevice::IsAcceptedModel() const {
  return Info().size != 0 && IsAcceptedModel(Info().features.model);
}

bool CTokenDevice::IsSecondModel() const {
  return FieldText(Info().features.model) == kSecondModel;
}

bool CTokenDevice::HasFixedHardware() const {
  return FieldText(Info().device.hardware_code) == "K7RQ";
}

void CTokenDevice::AttachArea() {
  shared.AttachDevice(name);
  context.info = &Info();
  token_confirmed = false;
  // The chains were learned under the stamps of the area that this process had before, if any.
  known_chains = {};
  agreement_stamp = 0;
}

uint32_t CTokenDevice::LoadedClasses() const {
  if (content_stamp != Area().content_stamp) return 0;
  return ((flags & kPrivateObjectsLoaded) != 0 ? kPrivateFile : 0) |
         ((flags & kPublicObjectsLoaded) != 0 ? kPublicFile : 0);
}

void CTokenDevice::MarkLoaded(uint32_t classes) {
  if (content_stamp != Area().content_stamp) flags &= ~kObjectsLoaded;
  flags |= LoadedFlags(classes);
  content_stamp = Area().content_stamp;
}

void CTokenDevice::ForgetUnrecordedChanges() {
  DeviceSharedArea& area = Area();
  if (area.records_stamp == area.content_stamp) return;
  std::ranges::fill(area.file_stamps, area.content_stamp);
  area.records_stamp = area.content_stamp;
}

void CTokenDevice::AnnounceChange() {
  ForgetUnrecordedChanges();
  DeviceSharedArea& area = Area();
  AdvanceStamp(&area.content_stamp);
  area.records_stamp = area.content_stamp;
  flags &= ~kObjectsLoaded;
}

void CTokenDevice::AnnounceChange(std::span<const uint32_t> changed_chains) {
  AnnounceChange();
  for (const uint32_t number : changed_chains) {
    Area().file_stamps.at(number - 1) = Area().content_stamp;
  }
}

void CTokenDevice::RememberDirectory(Bytes start) {
  DeviceSharedArea& area = Area();
  known_directory = {area.content_stamp, {start.begin(), start.end()}};
  // A record of more of the same directory stays. Nothing is known after a write that failed.
  DirectoryRecord& record = area.directory_record;
  const Bytes recorded = AtMost(Bytes(record.start), Snapshot(record.length));
  if (!start.empty() && record.content_stamp == area.content_stamp &&
      recorded.size() > start.size() && Equal(recorded.first(start.size()), start)) {
    return;
  }
  // The stamp comes last: a process that dies before leaves no record.
  record.content_stamp = 0;
  record.length = static_cast<uint16_t>(CopyBytes(record.start, start) ? start.size() : 0);
  record.content_stamp = area.content_stamp;
}

std::optional<ByteVector> CTokenDevice::RecordedDirectory() const {
  const DeviceSharedArea& area = Area();
  const DirectoryRecord& record = area.directory_record;
  if (area.records_stamp != area.content_stamp || record.content_stamp != area.content_stamp) {
    return std::nullopt;
  }
  const Bytes recorded = AtMost(Bytes(record.start), Snapshot(record.length));
  return ByteVector(recorded.begin(), recorded.end());
}

bool CTokenDevice::IsStrangeDirectory(Bytes start) const {
  const Bytes known = AtMost(Bytes(known_directory.start), start.size());
  return known_directory.content_stamp == Area().content_stamp &&
         !Equal(known, start.first(known.size()));
}

uint32_t CTokenDevice::CloseTransport() {
  known_chains = {};
  // The next agreement is this process's own doing, and tells nothing of the token.
  agreement_stamp = 0;
  return driver->CloseDevice(&context);
}

uint32_t CTokenDevice::CloseUntilNextCall() {
  closed_until_next_call = true;
  return driver->CloseDevice(&context);
}

void CTokenDevice::ForgetToken() {
  CloseTransport();
  context.device_key_length = 0;
  TakeForAnotherToken();
}

void CTokenDevice::TakeForAnotherToken() {
  shared.ResetDeviceHeader(false);
  known_chains = {};
  EndLogin();
}

LoginCache CTokenDevice::Login(uint32_t* ended) const {
  const CCriticalSectionLock lock(login_lock_);
  if (ended != nullptr) *ended = logins_ended_;
  return login_;
}

bool CTokenDevice::IsLoggedIn(uint32_t login) const {
  const CCriticalSectionLock lock(login_lock_);
  return (login_.flags & login) != 0;
}

void CTokenDevice::EndLogin() {
  const CCriticalSectionLock lock(login_lock_);
  login_ = {};
  ++logins_ended_;
}

void CTokenDevice::KeepLogin(LoginCache login, uint32_t ended) {
  const CCriticalSectionLock lock(login_lock_);
  if (logins_ended_ == ended) login_ = std::move(login);
}

}  // namespace Zemba
