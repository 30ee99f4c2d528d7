#include "tests/support/administrator.h"

#include <stdexcept>

namespace test {
namespace {

constexpr WORD kAdministratorTestOrdinal = 680;

BOOL WINAPI SayNo() { return FALSE; }

template <typename T>
T* At(HMODULE module, DWORD offset) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(module) + offset);
}

IMAGE_THUNK_DATA* FindImport(HMODULE module, const char* library, WORD ordinal) {
  const auto* headers = At<IMAGE_NT_HEADERS>(module, At<IMAGE_DOS_HEADER>(module, 0)->e_lfanew);
  const DWORD table =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  for (auto* imports = At<IMAGE_IMPORT_DESCRIPTOR>(module, table); imports->Name != 0; ++imports) {
    if (lstrcmpiA(At<char>(module, imports->Name), library) != 0) continue;
    const auto* wanted = At<IMAGE_THUNK_DATA>(module, imports->OriginalFirstThunk);
    auto* bound = At<IMAGE_THUNK_DATA>(module, imports->FirstThunk);
    for (; wanted->u1.Ordinal != 0; ++wanted, ++bound) {
      if (wanted->u1.Ordinal == (IMAGE_ORDINAL_FLAG | ordinal)) return bound;
    }
  }
  return nullptr;
}

}  // namespace

void DenyAdministratorRights(HMODULE module) {
  IMAGE_THUNK_DATA* const entry = FindImport(module, "shell32.dll", kAdministratorTestOrdinal);
  DWORD protection = 0;
  if (entry == nullptr || !VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection)) {
    throw std::runtime_error("cannot replace the administrator test");
  }
  entry->u1.Function = reinterpret_cast<uintptr_t>(SayNo);
  VirtualProtect(entry, sizeof *entry, protection, &protection);
}

}  // namespace test
