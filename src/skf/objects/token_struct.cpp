#include "skf/objects/token_struct.h"

#include <array>

namespace Zemba {
namespace {

struct RecordHeader {
  uint32_t type;
  uint32_t length;
};

constexpr std::array<uint8_t, 3> kPublicExponent = {0x01, 0x00, 0x01};

Attribute OnToken() { return ByteAttribute(CKA_TOKEN, 1); }

Attribute KeyTypeOf(const KeyObjectInfo& key) {
  return WordAttribute(CKA_KEY_TYPE, key.key_type == KeyObjectInfo::kRsa ? CKK_RSA : CKK_EC);
}

// A label is stored with its zero byte, a name without.
SecretBytes MakeKeyObject(uint32_t object_class, const KeyObjectInfo& key, const Template& own,
                          Bytes label) {
  SecretBytes object = CTokenStruct::Serialise(
      {OfClass(object_class), OwnedBy(key.owner), ByteAttribute(ATTR_LIST_FLAG, key.list_flag),
       OfUsage(key.usage), ByteAttribute(ATTR_KEY_NUMBER, key.key_number)});
  Append(object, CTokenStruct::Serialise(own),
         CTokenStruct::Serialise({BytesAttribute(CKA_ID, AsBytes(key.owner)),
                                  BytesAttribute(CKA_LABEL, label), OnToken()}));
  return object;
}

// Stops at the end, or at the first record that runs past it: true for the end.
bool ReadRecords(Bytes object, Template& attributes) {
  for (ByteReader reader(object); !reader.AtEnd();) {
    const std::optional<RecordHeader> header = reader.Read<RecordHeader>();
    const std::optional<Bytes> value = header ? reader.Take(header->length) : std::nullopt;
    if (!value) return false;
    attributes.push_back(BytesAttribute(header->type, *value));
  }
  return true;
}

}  // namespace

void CTokenStruct::AppendAttribute(uint32_t type, Bytes value, SecretBytes& object) {
  Append(object, BytesOf(RecordHeader{type, Size32(value)}), value);
}

SecretBytes CTokenStruct::MakeFileObject(std::string_view owner, const FileRights& rights,
                                         uint8_t usage, Bytes contents, bool is_private) {
  return Serialise({OfClass(CKO_DATA), OnToken(), ByteAttribute(CKA_PRIVATE, is_private ? 1 : 0),
                    BytesAttribute(CKA_SUBJECT, BytesOf(rights)),
                    BytesAttribute(CKA_VALUE, contents), OfUsage(usage), OwnedBy(owner)});
}

SecretBytes CTokenStruct::MakeNameListObject(std::string_view owner) {
  return Serialise(
      {OfClass(CKO_DATA), OwnedBy(owner), OnToken(), OfUsage(kUsageNameList), NameListMarker()});
}

SecretBytes CTokenStruct::MakePublicKeyObject(const KeyObjectInfo& key, Bytes public_value) {
  Template own = {BytesAttribute(CKA_EC_POINT, public_value)};
  if (key.key_type == KeyObjectInfo::kRsa) {
    own = {BytesAttribute(CKA_PUBLIC_EXPONENT, kPublicExponent),
           WordAttribute(CKA_MODULUS_BITS, Size32(public_value) * 8),
           BytesAttribute(CKA_MODULUS, public_value)};
  }
  own.push_back(KeyTypeOf(key));
  return MakeKeyObject(CKO_PUBLIC_KEY, key, own, BytesOf("pubkey"));
}

SecretBytes CTokenStruct::MakePrivateKeyObject(const KeyObjectInfo& key) {
  return MakeKeyObject(CKO_PRIVATE_KEY, key, {KeyTypeOf(key)}, BytesOf("prikey"));
}

SecretBytes CTokenStruct::MakeCertificateObject(const KeyObjectInfo& key, Bytes certificate) {
  return MakeKeyObject(CKO_CERTIFICATE, key, {BytesAttribute(CKA_VALUE, certificate)},
                       BytesOf("cert"));
}

SecretBytes CTokenStruct::Serialise(const Template& attributes) {
  SecretBytes object;
  for (const Attribute& attribute : attributes) {
    AppendAttribute(attribute.type, attribute.value, object);
  }
  return object;
}

std::optional<Template> CTokenStruct::Parse(Bytes object) {
  Template attributes;
  return ReadRecords(object, attributes) ? std::optional(std::move(attributes)) : std::nullopt;
}

Template CTokenStruct::ParseWholeRecords(Bytes start) {
  Template attributes;
  ReadRecords(start, attributes);
  return attributes;
}

}  // namespace Zemba
