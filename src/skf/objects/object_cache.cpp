#include "skf/objects/object_cache.h"

#include <algorithm>
#include <new>

#include "common/critical_section.h"
#include "device/dispatcher.h"
#include "device/file_commands.h"
#include "skf/objects/der_reader.h"
#include "skf/objects/token_struct.h"

namespace Zemba {
namespace {

CCriticalSection cache_lock;
CObjectList cache;

// A loaded object keeps its handle however often it is loaded.
uint32_t HandleOfFile(uint32_t slot, uint32_t file_number) { return slot * 1000 + file_number; }

template <typename Step>
uint32_t WithObject(uint32_t handle, Step step) {
  const CCriticalSectionLock lock(cache_lock);
  const ObjectPtr object = Cache_FindObject(handle);
  return object ? step(*object) : CKR_OBJECT_HANDLE_INVALID;
}

template <typename Predicate>
void DestroyIf(uint32_t slot, Predicate doomed) {
  const CCriticalSectionLock lock(cache_lock);
  cache.RemoveIf(
      [&](const CCachedObject& object) { return object.slot == slot && doomed(object); });
}

// Another writer may have stored an object whose CKA_PRIVATE belies its file's class, and only the
// file's class says when the object is loaded again.
bool IsOfClasses(const CCachedObject& object, uint32_t classes) {
  const bool is_private = object.file_class != 0 ? object.file_class == kPrivateFile
                                                 : object.attributes.Number(CKA_PRIVATE) != 0;
  return (classes & (is_private ? kPrivateFile : kPublicFile)) != 0;
}

uint32_t ReadInto(const CAttributeList& attributes, AttributeBuffer& item) {
  const SecretBytes* value = attributes.Find(item.type);
  const uint32_t capacity = item.length;
  item.length = value != nullptr ? Size32(*value) : AttributeBuffer::kAbsent;
  if (value == nullptr) return CKR_ATTRIBUTE_TYPE_INVALID;
  if (item.value == nullptr) return CKR_OK;
  return CopyBytes({item.value, capacity}, *value) ? CKR_OK : CKR_BUFFER_TOO_SMALL;
}

void AddCertificateFields(CCachedObject& object) {
  if (const SecretBytes* certificate = object.attributes.Find(CKA_VALUE)) {
    Cache_SetAttributes(object, Cache_AddCertificateFields(*certificate), true);
  }
}

ObjectPtr LoadedFrom(uint32_t slot, uint32_t file_number) {
  return cache.FindIf([&](const CCachedObject& object) {
    return object.slot == slot && object.token_id == file_number;
  });
}

// Every object that is stored says what it is and whose it is. Without that, nothing that the
// library asks for could find it, and it would be listed as a file without a name.
std::optional<Template> ObjectIn(const FileRecord& record, Bytes data) {
  std::optional<Template> stored = (record.flags & kDamagedChain) != 0
                                       ? CTokenStruct::ParseWholeRecords(data)
                                       : CTokenStruct::Parse(data);
  const auto has = [&](uint32_t type) {
    return std::ranges::count(*stored, type, &Attribute::type) != 0;
  };
  if (!stored || !has(CKA_CLASS) || !has(ATTR_OWNER_NAME)) return std::nullopt;
  return stored;
}

void LoadObject(uint32_t slot, const FileRecord& record, const Template& stored) {
  ObjectPtr object = LoadedFrom(slot, record.file_number);
  if (!object) {
    object = std::make_shared<CCachedObject>();
    cache.Add(object);
  }
  *object = {.handle = HandleOfFile(slot, record.file_number),
             .slot = slot,
             .token_id = record.file_number,
             .damaged = (record.flags & kDamagedChain) != 0,
             .file_class = (record.flags & kPrivateFile) != 0 ? kPrivateFile : kPublicFile};
  Cache_SetAttributes(*object, stored, true);

  const uint32_t object_class = object->attributes.Number(CKA_CLASS);
  Cache_SetAttributes(*object, DefaultAttributeTemplates(object_class), false);
  if (object_class == CKO_CERTIFICATE) AddCertificateFields(*object);
}

// An object that cannot be read is left out, and whatever was loaded from its file before goes.
// Its file stays on the token: it may be of a kind that a later version writes.
uint32_t LoadObjects(uint32_t slot, Bytes stream) {
  for (ByteReader reader(stream); !reader.AtEnd();) {
    const std::optional<FileRecord> record = reader.Read<FileRecord>();
    const std::optional<Bytes> data = record ? reader.Take(record->length) : std::nullopt;
    if (!data) return CKR_FUNCTION_FAILED;
    if (const std::optional<Template> stored = ObjectIn(*record, *data)) {
      LoadObject(slot, *record, *stored);
    } else if (const ObjectPtr stale = LoadedFrom(slot, record->file_number)) {
      cache.Remove(stale);
    }
  }
  return CKR_OK;
}

Template AttributesToStore(const CAttributeList& attributes) {
  const Template defaults = DefaultAttributeTemplates(attributes.Number(CKA_CLASS));
  const bool key_is_on_token = LowByte(attributes.Number(ATTR_KEY_NUMBER)) != 0;
  Template items = attributes.Items();
  std::erase_if(items, [&](const Attribute& item) {
    if (item.type == CKA_MODULUS || item.type == CKA_EC_POINT) return key_is_on_token;
    return item.type != CKA_CLASS && std::ranges::count(defaults, item) != 0;
  });
  return items;
}

}  // namespace

Template DefaultAttributeTemplates(uint32_t object_class) {
  if (object_class > CKO_SECRET_KEY) return {};
  Template items = {OfClass(object_class), ByteAttribute(CKA_TOKEN, 0),
                    ByteAttribute(CKA_PRIVATE, 0)};
  if (object_class == CKO_PUBLIC_KEY || object_class == CKO_PRIVATE_KEY) {
    const bool is_public = object_class == CKO_PUBLIC_KEY;
    items.push_back(WordAttribute(CKA_KEY_TYPE, CKK_RSA));
    items.push_back(ByteAttribute(is_public ? CKA_ENCRYPT : CKA_DECRYPT, 1));
    items.push_back(ByteAttribute(is_public ? CKA_VERIFY : CKA_SIGN, 1));
  }
  return items;
}

ObjectPtr Cache_FindObject(uint32_t handle) {
  const CCriticalSectionLock lock(cache_lock);
  return cache.FindIf([handle](const CCachedObject& object) { return object.handle == handle; });
}

uint32_t Cache_ObjectExists(uint32_t handle) {
  return Cache_FindObject(handle) ? CKR_OK : CKR_OBJECT_HANDLE_INVALID;
}

bool Cache_IsDamaged(uint32_t handle) {
  const ObjectPtr object = Cache_FindObject(handle);
  return object && object->damaged;
}

ObjectHandles Cache_ListObjects(uint32_t slot) {
  const CCriticalSectionLock lock(cache_lock);
  ObjectHandles handles;
  for (const ObjectPtr& object : cache.Objects()) {
    if (object->slot == slot) handles.push_back(object->handle);
  }
  return handles;
}

std::optional<SecretBytes> Cache_GetAttribute(const CCachedObject& object, uint32_t type) {
  const CCriticalSectionLock lock(cache_lock);
  const SecretBytes* value = object.attributes.Find(type);
  return value != nullptr ? std::optional(*value) : std::nullopt;
}

void Cache_SetAttributes(CCachedObject& object, const Template& items, bool overwrite) {
  const CCriticalSectionLock lock(cache_lock);
  for (const Attribute& item : items) object.attributes.SetAttribute(item, overwrite);
}

void Cache_RemoveAttributes(CCachedObject& object, const Template& items) {
  const CCriticalSectionLock lock(cache_lock);
  for (const Attribute& item : items) object.attributes.RemoveAttribute(item.type);
}

uint32_t Cache_GetAttributeValue(uint32_t handle, std::span<AttributeBuffer> items) {
  return WithObject(handle, [&](const CCachedObject& object) {
    uint32_t result = CKR_OK;
    for (AttributeBuffer& item : items) {
      const uint32_t rc = ReadInto(object.attributes, item);
      if (result == CKR_OK || rc == CKR_ATTRIBUTE_TYPE_INVALID) result = rc;
    }
    return result;
  });
}

uint32_t Cache_SetAttributeValue(uint32_t handle, const Template& items) {
  return WithObject(handle, [&](CCachedObject& object) {
    Cache_SetAttributes(object, items, true);
    return CKR_OK;
  });
}

uint32_t Cache_RemoveAttributesByHandle(uint32_t handle, const Template& items) {
  return WithObject(handle, [&](CCachedObject& object) {
    Cache_RemoveAttributes(object, items);
    return CKR_OK;
  });
}

std::optional<SecretBytes> Cache_ReadValue(uint32_t handle, uint32_t type) {
  const ObjectPtr object = Cache_FindObject(handle);
  return object ? Cache_GetAttribute(*object, type) : std::nullopt;
}

uint32_t Cache_ReadNumber(uint32_t handle, uint32_t type) {
  const CCriticalSectionLock lock(cache_lock);
  const ObjectPtr object = Cache_FindObject(handle);
  return object ? object->attributes.Number(type) : 0;
}

std::string Cache_ReadOwnerName(uint32_t handle) {
  return std::string(AsText(Cache_ReadValue(handle, ATTR_OWNER_NAME).value_or(SecretBytes())));
}

uint32_t Cache_GetOwnerValue(uint32_t handle, uint32_t* owner_value) {
  return WithObject(handle, [&](const CCachedObject& object) {
    *owner_value = object.owner_value;
    return CKR_OK;
  });
}

uint32_t Cache_GetTokenId(uint32_t handle, uint32_t* token_id) {
  return WithObject(handle, [&](const CCachedObject& object) {
    *token_id = object.token_id;
    return CKR_OK;
  });
}

uint32_t Cache_SetTokenId(uint32_t* handle, uint32_t token_id) {
  return WithObject(*handle, [&](CCachedObject& object) {
    object.token_id = token_id;
    if (object.slot != 0) *handle = object.handle = HandleOfFile(object.slot, token_id);
    return CKR_OK;
  });
}

uint32_t Cache_CreateObject(uint32_t slot, uint32_t owner_value, const Template& defaults,
                            const Template& items, uint32_t* handle) try {
  const auto object = std::make_shared<CCachedObject>();
  object->slot = slot;
  object->owner_value = owner_value;
  const CCriticalSectionLock lock(cache_lock);
  Cache_SetAttributes(*object, defaults, true);
  Cache_SetAttributes(*object, items, true);
  cache.Add(object);
  *handle = object->handle;
  return CKR_OK;
} catch (const std::bad_alloc&) {
  return CKR_HOST_MEMORY;
}

uint32_t Cache_CreateCertificateObject(uint32_t slot, uint32_t owner_value, const Template& items,
                                       uint32_t* handle) {
  const CCriticalSectionLock lock(cache_lock);
  const uint32_t rc = CreateObjectOfClass<CKO_CERTIFICATE>(slot, owner_value, items, handle);
  if (rc == CKR_OK) AddCertificateFields(*Cache_FindObject(*handle));
  return rc;
}

uint32_t Cache_LoadObjects(uint32_t slot, Bytes stream) try {
  const CCriticalSectionLock lock(cache_lock);
  return LoadObjects(slot, stream);
} catch (const std::bad_alloc&) {
  return CKR_HOST_MEMORY;
}

Template Cache_AddCertificateFields(Bytes certificate) {
  const std::optional<CertificateFields> fields = CDerReader::ParseCertificateFields(certificate);
  if (!fields) return {};
  return {BytesAttribute(CKA_ISSUER, fields->issuer),
          BytesAttribute(CKA_SERIAL_NUMBER, fields->serial_number),
          BytesAttribute(CKA_SUBJECT, fields->subject)};
}

uint32_t Cache_DestroyObject(uint32_t slot, uint32_t handle) {
  const CCriticalSectionLock lock(cache_lock);
  const ObjectPtr object = Cache_FindObject(handle);
  if (!object || object->slot != slot) return CKR_OBJECT_HANDLE_INVALID;
  cache.Remove(object);
  return CKR_OK;
}

void Cache_PurgeTokenObjects(uint32_t slot, uint32_t classes) {
  if ((classes & kEverythingChanged) != 0) classes = kPrivateFile | kPublicFile;
  DestroyIf(slot, [classes](const CCachedObject& object) {
    return object.token_id != 0 && IsOfClasses(object, classes);
  });
}

void Cache_DestroySessionObjects(uint32_t slot, uint32_t owner_value) {
  DestroyIf(slot, [owner_value](const CCachedObject& object) {
    return object.token_id == 0 && (owner_value == 0 || object.owner_value == owner_value);
  });
}

void Cache_DestroyByFlags(uint32_t slot, uint32_t classes) {
  DestroyIf(slot, [classes](const CCachedObject& object) { return IsOfClasses(object, classes); });
}

void Cache_DestroyAll(uint32_t /*ignored*/, bool keep) {
  const CCriticalSectionLock lock(cache_lock);
  if (!keep) cache.RemoveAll();
}

uint32_t Cache_GetSerialisedSize(uint32_t handle, uint32_t* size) {
  return WithObject(handle, [&](const CCachedObject& object) {
    *size = Size32(CTokenStruct::Serialise(object.attributes.Items()));
    return CKR_OK;
  });
}

uint32_t Cache_SerialiseObject(uint32_t handle, MutableBytes out, uint32_t* length) {
  return WithObject(handle, [&](const CCachedObject& object) {
    const SecretBytes stored = CTokenStruct::Serialise(AttributesToStore(object.attributes));
    *length = Size32(stored);
    return out.data() == nullptr || CopyBytes(out, stored) ? CKR_OK : CKR_BUFFER_TOO_SMALL;
  });
}

bool Cache_MergeTemplate(std::span<const AttributeBuffer> from, std::span<AttributeBuffer> to) {
  bool complete = !from.empty();
  for (AttributeBuffer& item : to) {
    const auto source = std::ranges::find(from, item.type, &AttributeBuffer::type);
    if (source == from.end()) {
      complete = false;
    } else if (source->length == item.length && source->value != nullptr && item.value != nullptr) {
      CopyBytes({item.value, item.length}, {source->value, source->length});
    } else {
      item = *source;
    }
  }
  return complete;
}

}  // namespace Zemba
