// An open key of the registry.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace Zemba {

class CRegistryKey {
 public:
  CRegistryKey() = default;
  ~CRegistryKey() { Close(); }
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  // Any access but KEY_QUERY_VALUE creates the key if it is missing.
  bool Open(HKEY root, const char* subkey, REGSAM access);
  void Close();

  // Stores `fallback` and returns false unless the value is a string of at most 256 bytes.
  bool ReadString(const char* name, std::string_view fallback, std::string* out) const;

 private:
  HKEY key_ = nullptr;
};

}  // namespace Zemba
