// Token objects as they are stored, one to a file: attribute records back to back, each a 32-bit
// type, a 32-bit length and the value. The order of the records is binding.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "skf/objects/attributes.h"

namespace Zemba {

struct FileRights {
  uint32_t read;
  uint32_t write;
  uint32_t size;  // as declared; the contents may be shorter
  uint32_t size_again;
};
static_assert(sizeof(FileRights) == 16);

// What the objects of a key pair and its certificate have in common.
struct KeyObjectInfo {
  static constexpr uint32_t kRsa = 1;  // any other key type means SM2

  std::string_view owner;
  uint32_t key_number;
  KeyUsage usage;
  uint32_t list_flag;
  uint32_t key_type;
};

class CTokenStruct {
 public:
  static void AppendAttribute(uint32_t type, Bytes value, SecretBytes& object);

  static SecretBytes MakeFileObject(std::string_view owner, const FileRights& rights, uint8_t usage,
                                    Bytes contents, bool is_private);
  static SecretBytes MakeNameListObject(std::string_view owner);
  static SecretBytes MakePublicKeyObject(const KeyObjectInfo& key, Bytes public_value);
  static SecretBytes MakePrivateKeyObject(const KeyObjectInfo& key);
  static SecretBytes MakeCertificateObject(const KeyObjectInfo& key, Bytes certificate);

  static SecretBytes Serialise(const Template& attributes);

  // Nothing if a record runs past the end.
  static std::optional<Template> Parse(Bytes object);
  // For the start of an object that was cut short: the records that lie whole in it.
  static Template ParseWholeRecords(Bytes start);
};

}  // namespace Zemba
