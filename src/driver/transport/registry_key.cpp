#include "driver/transport/registry_key.h"

#include <array>
#include <utility>

#include "common/bytes.h"
#include "common/text.h"

namespace Zemba {
namespace {

constexpr DWORD kMaxStringSize = 256;

}  // namespace

bool CRegistryKey::Open(HKEY root, const char* subkey, REGSAM access) {
  Close();
  const LONG rc = access == KEY_QUERY_VALUE
                      ? RegOpenKeyExA(root, subkey, 0, access, &key_)
                      : RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                        nullptr, &key_, nullptr);
  if (rc != ERROR_SUCCESS) key_ = nullptr;
  return key_ != nullptr;
}

void CRegistryKey::Close() {
  if (key_ != nullptr) RegCloseKey(std::exchange(key_, nullptr));
}

bool CRegistryKey::ReadString(const char* name, std::string_view fallback, std::string* out) const {
  std::array<char, kMaxStringSize> text{};
  DWORD type = REG_NONE;
  DWORD size = kMaxStringSize;
  const bool found = key_ != nullptr &&
                     RegQueryValueExA(key_, name, nullptr, &type, MutableBytesOf(text).data(),
                                      &size) == ERROR_SUCCESS &&
                     type == REG_SZ;
  *out = found ? FieldText(text) : fallback;
  return found;
}

}  // namespace Zemba
