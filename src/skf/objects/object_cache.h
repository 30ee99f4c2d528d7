// The process's mirror of the objects on its tokens, in the manner of a PKCS #11 token.
//
// Each function is atomic and calls no token. For a series of them to see one state of a slot, the
// caller holds that device. Results are CKR_ values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "skf/objects/object_list.h"

namespace Zemba {

using ObjectHandles = std::vector<uint32_t>;

// What an object of the class has unless it says otherwise.
Template DefaultAttributeTemplates(uint32_t object_class);

// Finding.

ObjectPtr Cache_FindObject(uint32_t handle);
uint32_t Cache_ObjectExists(uint32_t handle);
// Whether it was loaded from a file whose chain is damaged. Its values may be missing or cut short.
bool Cache_IsDamaged(uint32_t handle);
ObjectHandles Cache_ListObjects(uint32_t slot);

// Attributes.

std::optional<SecretBytes> Cache_GetAttribute(const CCachedObject& object, uint32_t type);
void Cache_SetAttributes(CCachedObject& object, const Template& items, bool overwrite);
void Cache_RemoveAttributes(CCachedObject& object, const Template& items);

// Every item is served. An absent attribute outweighs a short buffer in the result.
uint32_t Cache_GetAttributeValue(uint32_t handle, std::span<AttributeBuffer> items);
uint32_t Cache_SetAttributeValue(uint32_t handle, const Template& items);
uint32_t Cache_RemoveAttributesByHandle(uint32_t handle, const Template& items);

// For an object or attribute that is not there, these give nothing, 0 and "".
std::optional<SecretBytes> Cache_ReadValue(uint32_t handle, uint32_t type);
uint32_t Cache_ReadNumber(uint32_t handle, uint32_t type);
std::string Cache_ReadOwnerName(uint32_t handle);

uint32_t Cache_GetOwnerValue(uint32_t handle, uint32_t* owner_value);
uint32_t Cache_GetTokenId(uint32_t handle, uint32_t* token_id);
uint32_t Cache_SetTokenId(uint32_t* handle, uint32_t token_id);

// Objects that exist only in the cache.

uint32_t Cache_CreateObject(uint32_t slot, uint32_t owner_value, const Template& defaults,
                            const Template& items, uint32_t* handle);

template <uint32_t kClass>
uint32_t CreateObjectOfClass(uint32_t slot, uint32_t owner_value, const Template& items,
                             uint32_t* handle) {
  return Cache_CreateObject(slot, owner_value, DefaultAttributeTemplates(kClass), items, handle);
}
inline constexpr auto Cache_CreateDataObject = CreateObjectOfClass<CKO_DATA>;
inline constexpr auto Cache_CreatePublicKeyObject = CreateObjectOfClass<CKO_PUBLIC_KEY>;
inline constexpr auto Cache_CreatePrivateKeyObject = CreateObjectOfClass<CKO_PRIVATE_KEY>;
inline constexpr auto Cache_CreateSecretKeyObject = CreateObjectOfClass<CKO_SECRET_KEY>;
uint32_t Cache_CreateCertificateObject(uint32_t slot, uint32_t owner_value, const Template& items,
                                       uint32_t* handle);

// Objects from the token.

// `stream` is the output of Dev_ReadFiles. An object that cannot be read is left out, and one from
// a damaged file is marked; neither hides any other. Only a stream that runs past its end fails.
uint32_t Cache_LoadObjects(uint32_t slot, Bytes stream);

// CKA_ISSUER, CKA_SERIAL_NUMBER and CKA_SUBJECT; none if the certificate cannot be read.
Template Cache_AddCertificateFields(Bytes certificate);

// Deleting. `classes` are those of the file store: of the file that an object was loaded from, or
// else as its CKA_PRIVATE says.

uint32_t Cache_DestroyObject(uint32_t slot, uint32_t handle);
// Only what was loaded; kEverythingChanged stands for both classes.
void Cache_PurgeTokenObjects(uint32_t slot, uint32_t classes);
// Only what was not loaded; `owner_value` 0 stands for any.
void Cache_DestroySessionObjects(uint32_t slot, uint32_t owner_value);
void Cache_DestroyByFlags(uint32_t slot, uint32_t classes);
void Cache_DestroyAll(uint32_t ignored, bool keep);

// Storing. What loading would add again is left out.

uint32_t Cache_GetSerialisedSize(uint32_t handle, uint32_t* size);
uint32_t Cache_SerialiseObject(uint32_t handle, MutableBytes out, uint32_t* length);

// Gives each item of `to` the value of its type in `from`: a copy if the lengths agree, else the
// pointer. True if every item found one.
bool Cache_MergeTemplate(std::span<const AttributeBuffer> from, std::span<AttributeBuffer> to);

}  // namespace Zemba
