// Storing, replacing and deleting objects, in steps after any of which the token may be unplugged.

#include <algorithm>

#include "device/dispatcher.h"
#include "device/file_commands.h"
#include "driver/token_driver.h"
#include "skf/results.h"
#include "skf/skf_impl.h"

namespace Zemba {
namespace {

static_assert(KeyObjectInfo::kRsa == CONTAINER_TYPE_RSA);

uint32_t ClassOf(uint32_t object) { return Cache_ReadNumber(object, CKA_CLASS); }

// The key numbers that these objects claim.
uint16_t KeysOf(const ObjectHandles& objects) {
  uint16_t keys = 0;
  for (const uint32_t object : objects) {
    if (ClassOf(object) != CKO_PRIVATE_KEY) continue;
    keys |= KeyNumberBit(Cache_ReadNumber(object, ATTR_KEY_NUMBER));
  }
  return keys;
}

FileChange RemovalOf(const ObjectHandles& objects) {
  FileChange change{.release_keys = KeysOf(objects)};
  for (const uint32_t object : objects) {
    if (const uint32_t number = FileNumberOf(object); number != 0) change.remove.push_back(number);
  }
  return change;
}

ULONG Remove(uint32_t id, const ObjectHandles& objects) {
  FileChange change = RemovalOf(objects);
  return change.remove.empty() ? SAR_OK : ToSar(Dev_ChangeFiles(id, change));
}

// A key that is not there has been erased by an earlier call that did not finish.
bool EraseKeys(uint32_t id, uint16_t keys) {
  for (uint8_t number = 1; number <= kMaxKeyNumber; ++number) {
    if ((keys & KeyNumberBit(number)) == 0) continue;
    const uint32_t rc = Dev_Command(id, kControlEraseKey, &number);
    if (rc != kOk && rc != CardError(kSwKeyNotFound) && rc != CardError(kSwFileNotFound)) {
      return false;
    }
  }
  return true;
}

// On the token, and in the cache.
ULONG CreateObject(uint32_t id, uint32_t classes, Bytes object) {
  uint32_t number = 0;
  if (Dev_CreateFile(id, classes, &number, object, 0) != kOk) return SAR_FAIL;
  SecretBytes stream;
  Append(stream, BytesOf(FileRecord{LowByte(number), LowByte(classes), Size32(object)}), object);
  return ToSar(Cache_LoadObjects(id, stream));
}

// One write of the directory exchanges the old pair and its certificate for the new pair.
ULONG ReplaceKeyPair(CSKFImpl& skf, uint32_t id, const KeyObjectInfo& key, Bytes public_value) {
  ObjectHandles old;
  if (skf.FindObjects(id, {OwnedBy(key.owner), OfUsage(key.usage)}, &old) != SAR_OK) {
    return SAR_FAIL;
  }
  const SecretBytes public_key = CTokenStruct::MakePublicKeyObject(key, public_value);
  const SecretBytes private_key = CTokenStruct::MakePrivateKeyObject(key);
  FileChange change = RemovalOf(old);
  change.create = {{kPublicFile, public_key}, {kPrivateFile, private_key}};
  change.claim_keys = KeyNumberBit(key.key_number);
  if (Dev_ChangeFiles(id, change) != kOk) return SAR_FAIL;

  // There is no way back now. A key that stays is out of reach, and the next one overwrites it.
  EraseKeys(id, change.release_keys & ~change.claim_keys);
  return SAR_OK;
}

ULONG ReplaceCertificate(CSKFImpl& skf, uint32_t id, const KeyObjectInfo& key, Bytes certificate) {
  const Template wanted = {OfClass(CKO_CERTIFICATE), OwnedBy(key.owner), OfUsage(key.usage)};
  ObjectHandles old;
  if (skf.FindObjects(id, wanted, &old) != SAR_OK) return SAR_FAIL;
  const SecretBytes object = CTokenStruct::MakeCertificateObject(key, certificate);
  // A token without room for both keeps the old one: a certificate is not given up for a renewal.
  FileChange change = RemovalOf(old);
  change.create = {{kPublicFile, object}};
  return ToSar(Dev_ChangeFiles(id, change));
}

}  // namespace

ULONG CSKFImpl::WriteFileObject(uint32_t id, std::string_view name, const FileRights& rights,
                                Bytes contents, bool is_private) {
  const SecretBytes object =
      CTokenStruct::MakeFileObject(name, rights, kUsageFile, contents, is_private);
  return ToSar(CreateObject(id, is_private ? kPrivateFile : kPublicFile, object), SAR_WRITEFILEERR);
}

ULONG CSKFImpl::WriteNameListObject(uint32_t id, std::string_view name) {
  if (name.empty()) return SAR_OK;
  ObjectHandles stored;
  if (FindObjects(id, {OwnedBy(name), OfUsage(kUsageNameList)}, &stored) != SAR_OK) return SAR_FAIL;
  if (stored.empty()) return CreateObject(id, kPublicFile, CTokenStruct::MakeNameListObject(name));
  stored.pop_back();
  return Remove(id, stored);
}

ULONG CSKFImpl::WriteKeyObjects(uint32_t id, const KeyObjectInfo& key, Bytes public_value,
                                Bytes certificate) {
  const ULONG rc = public_value.empty() ? SAR_OK : ReplaceKeyPair(*this, id, key, public_value);
  return rc != SAR_OK || certificate.empty() ? rc : ReplaceCertificate(*this, id, key, certificate);
}

// The public halves go first, so that the container never opens with a key that is erased. The
// private halves and the name list go last, so that until then it is listed and can be deleted
// again.
ULONG CSKFImpl::DeleteContainerObjects(uint32_t id, const ObjectHandles& objects) {
  ObjectHandles first;
  ObjectHandles last;
  for (const uint32_t object : objects) {
    const bool is_public = ClassOf(object) == CKO_PUBLIC_KEY || ClassOf(object) == CKO_CERTIFICATE;
    (is_public ? first : last).push_back(object);
  }
  if (Remove(id, first) != SAR_OK || !EraseKeys(id, KeysOf(last))) return SAR_FAIL;
  return Remove(id, last);
}

}  // namespace Zemba
