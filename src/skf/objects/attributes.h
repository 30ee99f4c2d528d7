// The attributes that token objects are made of, in the numbering of PKCS #11.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/secret.h"

namespace Zemba {

inline constexpr uint32_t CKA_CLASS = 0x0;
inline constexpr uint32_t CKA_TOKEN = 0x1;
inline constexpr uint32_t CKA_PRIVATE = 0x2;
inline constexpr uint32_t CKA_LABEL = 0x3;
inline constexpr uint32_t CKA_VALUE = 0x11;
inline constexpr uint32_t CKA_ISSUER = 0x81;
inline constexpr uint32_t CKA_SERIAL_NUMBER = 0x82;
inline constexpr uint32_t CKA_KEY_TYPE = 0x100;
inline constexpr uint32_t CKA_SUBJECT = 0x101;  // of a file: its FileRights
inline constexpr uint32_t CKA_ID = 0x102;
inline constexpr uint32_t CKA_ENCRYPT = 0x104;
inline constexpr uint32_t CKA_DECRYPT = 0x105;
inline constexpr uint32_t CKA_SIGN = 0x108;
inline constexpr uint32_t CKA_VERIFY = 0x10A;
inline constexpr uint32_t CKA_MODULUS = 0x120;
inline constexpr uint32_t CKA_MODULUS_BITS = 0x121;
inline constexpr uint32_t CKA_PUBLIC_EXPONENT = 0x122;
inline constexpr uint32_t CKA_EC_POINT = 0x181;  // X | Y
inline constexpr uint32_t ATTR_KEY_NUMBER = 0x80000002;
inline constexpr uint32_t ATTR_USAGE = 0x80000003;
inline constexpr uint32_t ATTR_OWNER_NAME = 0x80000004;  // the container's or the file's
inline constexpr uint32_t ATTR_LIST_FLAG = 0x80000006;

// CKA_CLASS
inline constexpr uint32_t CKO_DATA = 0;
inline constexpr uint32_t CKO_CERTIFICATE = 1;
inline constexpr uint32_t CKO_PUBLIC_KEY = 2;
inline constexpr uint32_t CKO_PRIVATE_KEY = 3;
inline constexpr uint32_t CKO_SECRET_KEY = 4;

// CKA_KEY_TYPE
inline constexpr uint32_t CKK_RSA = 0;
inline constexpr uint32_t CKK_EC = 3;

// ATTR_USAGE
enum KeyUsage : uint8_t { kUsageEncryption = 1, kUsageSignature = 2 };
inline constexpr uint8_t kUsageFile = 0x20;
inline constexpr uint8_t kUsageNameList = 0xD7;

// The results of the object cache.
inline constexpr uint32_t CKR_OK = 0;
inline constexpr uint32_t CKR_HOST_MEMORY = 0x2;
inline constexpr uint32_t CKR_FUNCTION_FAILED = 0x6;
inline constexpr uint32_t CKR_ATTRIBUTE_TYPE_INVALID = 0x12;
inline constexpr uint32_t CKR_OBJECT_HANDLE_INVALID = 0x82;
inline constexpr uint32_t CKR_BUFFER_TOO_SMALL = 0x150;

struct Attribute {
  uint32_t type;
  SecretBytes value;  // it may be the contents of a private file

  bool operator==(const Attribute&) const = default;
};

using Template = std::vector<Attribute>;

// Where to read an attribute to. `length` is the capacity on the way in.
struct AttributeBuffer {
  static constexpr uint32_t kAbsent = 0xFFFFFFFF;

  uint32_t type;
  uint8_t* value = nullptr;  // null asks for the length
  uint32_t length = 0;
};

inline Attribute BytesAttribute(uint32_t type, Bytes value) { return {type, ToSecret(value)}; }
inline Attribute ByteAttribute(uint32_t type, uint32_t value) { return {type, {LowByte(value)}}; }
inline Attribute WordAttribute(uint32_t type, uint32_t value) {
  return BytesAttribute(type, BytesOf(value));
}

inline Attribute OfClass(uint32_t object_class) { return WordAttribute(CKA_CLASS, object_class); }
inline Attribute OfUsage(uint8_t usage) { return ByteAttribute(ATTR_USAGE, usage); }
inline Attribute OwnedBy(std::string_view name) {
  return BytesAttribute(ATTR_OWNER_NAME, AsBytes(name));
}

// The value that makes a data object the name list of a container.
inline Attribute NameListMarker() { return BytesAttribute(CKA_VALUE, BytesOf("zemba-names")); }

}  // namespace Zemba
