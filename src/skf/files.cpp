// The host's files, each of which is one data object.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "device/device_guard.h"
#include "device/file_commands.h"
#include "device/login.h"
#include "skf/host_buffers.h"
#include "skf/results.h"
#include "skf/skf_impl.h"

namespace Zemba {
namespace {

constexpr size_t kMaxNameLength = 32;
constexpr uint64_t kMaxContentsSize = 16384;

struct File {
  uint32_t object;
  FileRights rights;
  SecretBytes contents;
};

bool IsPrivate(const FileRights& rights) { return rights.write == SECURE_USER_ACCOUNT; }

// Containers have such objects too.
Template DataObjectsNamed(std::string_view name) { return {OfClass(CKO_DATA), OwnedBy(name)}; }

Template FilesNamed(std::string_view name) {
  return {OfClass(CKO_DATA), OfUsage(kUsageFile), OwnedBy(name)};
}

ULONG CheckName(const char* name) {
  if (name == nullptr) return SAR_INVALIDPARAMERR;
  return HostText(name, kMaxNameLength) ? SAR_OK : SAR_NAMELENERR;
}

std::optional<FileRights> RightsOf(uint32_t object) {
  const std::optional<SecretBytes> block = Cache_ReadValue(object, CKA_SUBJECT);
  return block ? ByteReader(*block).Read<FileRights>() : std::nullopt;
}

// SAR_OK if anyone, or an account that this process has logged in to, is among `accounts`.
// `failure` if nobody is.
ULONG CheckRight(CSKFImpl& skf, const CTokenDevice& device, uint32_t accounts, ULONG failure) {
  if (accounts == SECURE_ANYONE_ACCOUNT) return SAR_OK;
  const bool for_admin = (accounts & SECURE_ADM_ACCOUNT) != 0;
  const bool for_user = (accounts & SECURE_USER_ACCOUNT) != 0;
  if (for_admin && !IsLoginInvalid(kAdminLogin, device)) return SAR_OK;
  if (for_user && skf._GetPinStatus(device.id)) return SAR_OK;
  return for_admin || for_user ? SAR_USER_NOT_LOGGED_IN : failure;
}

// Finds the one file of that name, and checks the `right` that is wanted. Whatever else goes wrong
// is `failure`.
ULONG AccessFile(CSKFImpl& skf, const CDeviceGuard& hold, const char* name,
                 uint32_t FileRights::*right, ULONG failure, File* file) {
  const CTokenDevice* device = hold.Device();
  ObjectHandles found;
  if (!device || skf.FindObjects(device->id, FilesNamed(name), &found) != SAR_OK) return failure;
  if (found.empty()) return SAR_FILE_NOT_EXIST;
  const std::optional<FileRights> rights = RightsOf(found.front());
  std::optional<SecretBytes> contents = Cache_ReadValue(found.front(), CKA_VALUE);
  if (found.size() > 1 || Cache_IsDamaged(found.front()) || !rights || !contents) return failure;
  *file = {found.front(), *rights, std::move(*contents)};
  return CheckRight(skf, *device, file->rights.*right, failure);
}

// The contents of a file as the token holds it, if it is still the file that this process knows:
// of that name, and with those rights.
std::optional<SecretBytes> StoredContents(Bytes stored, std::string_view name,
                                          const FileRights& rights) {
  const std::optional<Template> records = CTokenStruct::Parse(stored);
  if (!records) return std::nullopt;
  const Template identity = {OfClass(CKO_DATA), OfUsage(kUsageFile), OwnedBy(name),
                             BytesAttribute(CKA_SUBJECT, BytesOf(rights))};
  const auto is_contents = [](const Attribute& record) { return record.type == CKA_VALUE; };
  if (std::ranges::count_if(*records, is_contents) != 1 ||
      !std::ranges::all_of(identity, [&](const Attribute& attribute) {
        return std::ranges::count(*records, attribute) != 0;
      })) {
    return std::nullopt;
  }
  return std::ranges::find_if(*records, is_contents)->value;
}

// Runs `write`, which changes the token and the cache alike, so that no reload need follow.
template <typename Write>
ULONG WriteThrough(const CDeviceGuard& hold, Write write) {
  const uint32_t loaded = hold.Device()->LoadedClasses();
  const ULONG rc = write();
  if (rc == SAR_OK) hold.Device()->KeepLoaded(loaded);
  return rc;
}

}  // namespace

ULONG CSKFImpl::_SKF_CreateFile(HAPPLICATION application, const char* name, ULONG size,
                                ULONG read_rights, ULONG write_rights) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ApplicationRecord>(application);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (const ULONG rc = CheckName(name); rc != SAR_OK) return rc;
  // A file without a name would take an entry of the token that no listing shows.
  if (*name == '\0') return SAR_NAMELENERR;
  // No file grows beyond that, and the host must not be told that this one could.
  if (size > kMaxContentsSize) return SAR_INVALIDPARAMERR;
  const uint32_t id = record->DeviceId();
  const CDeviceGuard hold(id);
  ObjectHandles found;
  if (!hold.Device() || FindObjects(id, DataObjectsNamed(name), &found) != SAR_OK) return SAR_FAIL;
  if (!found.empty()) return SAR_FILE_ALREADY_EXIST;
  const FileRights rights = {read_rights, write_rights, size, size};
  return WriteThrough(hold,
                      [&] { return WriteFileObject(id, name, rights, {}, IsPrivate(rights)); });
}

ULONG CSKFImpl::_SKF_DeleteFile(HAPPLICATION application, const char* name) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ApplicationRecord>(application);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (const ULONG rc = CheckName(name); rc != SAR_OK) return rc;
  const uint32_t id = record->DeviceId();
  const CDeviceGuard hold(id);
  ObjectHandles found;
  if (!hold.Device() || FindObjects(id, FilesNamed(name), &found) != SAR_OK) return SAR_FAIL;
  // Whoever deletes a file may make it again with rights of their own, which is writing it.
  for (const uint32_t object : found) {
    const std::optional<FileRights> rights = RightsOf(object);
    // A damaged file may have lost its rights with its blocks, and must still go. A sound file
    // without rights is one that nobody may write.
    if (!rights && Cache_IsDamaged(object)) continue;
    if (!rights) return SAR_FAIL;
    if (const ULONG rc = CheckRight(*this, *hold.Device(), rights->write, SAR_FAIL); rc != SAR_OK) {
      return rc;
    }
  }
  return WriteThrough(hold, [&] {
    for (const uint32_t object : found) {
      if (Dev_DeleteFile(id, 0, FileNumberOf(object), 0) != kOk) return SAR_FAIL;
      Cache_DestroyObject(id, object);
    }
    return SAR_OK;
  });
}

ULONG CSKFImpl::_SKF_EnumFiles(HAPPLICATION application, char* names, ULONG* size) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ApplicationRecord>(application);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (size == nullptr) return SAR_INVALIDPARAMERR;
  const CDeviceGuard hold(record->DeviceId());
  const Template all_files = {OfClass(CKO_DATA), OfUsage(kUsageFile)};
  ObjectHandles found;
  if (!hold.Device() || FindObjects(record->DeviceId(), all_files, &found) != SAR_OK) {
    return SAR_FAIL;
  }
  std::vector<std::string> list(found.size());
  std::ranges::transform(found, list.begin(), Cache_ReadOwnerName);
  return Deliver(AsBytes(list.empty() ? "" : JoinMultiString(list)), names, size);
}

ULONG CSKFImpl::_SKF_GetFileInfo(HAPPLICATION application, const char* name, FILEATTRIBUTE* info) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ApplicationRecord>(application);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (info == nullptr) return SAR_INVALIDPARAMERR;
  if (const ULONG rc = CheckName(name); rc != SAR_OK) return rc;
  const uint32_t id = record->DeviceId();
  const CDeviceGuard hold(id);
  ObjectHandles found;
  if (!hold.Device() || FindObjects(id, DataObjectsNamed(name), &found) != SAR_OK) return SAR_FAIL;
  for (const uint32_t object : found) {
    const std::optional<FileRights> rights = RightsOf(object);
    if (!rights || Cache_IsDamaged(object)) continue;
    *info = {.FileSize = rights->size, .ReadRights = rights->read, .WriteRights = rights->write};
    FillField(info->FileName, name);
    return SAR_OK;
  }
  return found.empty() ? SAR_FILE_NOT_EXIST : SAR_FAIL;
}

ULONG CSKFImpl::_SKF_ReadFile(HAPPLICATION application, const char* name, ULONG offset, ULONG size,
                              BYTE* out, ULONG* out_length) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ApplicationRecord>(application);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (out_length == nullptr) return SAR_INVALIDPARAMERR;
  if (const ULONG rc = CheckName(name); rc != SAR_OK) return rc;
  const CDeviceGuard hold(record->DeviceId());
  File file;
  if (const ULONG rc = AccessFile(*this, hold, name, &FileRights::read, SAR_READFILEERR, &file);
      rc != SAR_OK) {
    return rc;
  }
  if (offset > file.contents.size()) return SAR_INDATALENERR;
  const ULONG rc = Deliver(AtMost(Bytes(file.contents).subspan(offset), size), out, out_length);
  return out == nullptr ? SAR_BUFFER_TOO_SMALL : rc;
}

ULONG CSKFImpl::_SKF_WriteFile(HAPPLICATION application, const char* name, ULONG offset,
                               const BYTE* data, ULONG size) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ApplicationRecord>(application);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (data == nullptr) return SAR_INVALIDPARAMERR;
  if (const ULONG rc = CheckName(name); rc != SAR_OK) return rc;
  const CDeviceGuard hold(record->DeviceId());
  File file;
  if (const ULONG rc = AccessFile(*this, hold, name, &FileRights::write, SAR_WRITEFILEERR, &file);
      rc != SAR_OK) {
    return rc;
  }
  const uint64_t end = uint64_t{offset} + size;
  if (end > file.rights.size || end > kMaxContentsSize) return SAR_WRITEFILEERR;

  // The bytes that the write keeps are those that the token holds: another computer may have
  // changed the file in a way that no copy here shows.
  const bool is_private = IsPrivate(file.rights);
  const auto edit = [&](const SecretBytes* stored) -> std::optional<SecretBytes> {
    if (stored != nullptr) {
      std::optional<SecretBytes> contents = StoredContents(*stored, name, file.rights);
      if (!contents) return std::nullopt;
      file.contents = std::move(*contents);
    }
    if (end > file.contents.size()) file.contents.resize(static_cast<size_t>(end));
    CopyBytes(MutableBytes(file.contents).subspan(offset), {data, size});
    return CTokenStruct::MakeFileObject(name, file.rights, kUsageFile, file.contents, is_private);
  };
  return WriteThrough(hold, [&] {
    const uint32_t classes = is_private ? kPrivateFile : kPublicFile;
    const uint32_t rc = Dev_EditFile(record->DeviceId(), classes, FileNumberOf(file.object), edit);
    if (rc == kOk) SetAttributes(file.object, {{CKA_VALUE, file.contents}});
    return ToSar(rc, SAR_WRITEFILEERR);
  });
}

}  // namespace Zemba
