// Owners for what Windows hands out.
#pragma once

#include <windows.h>

#include <type_traits>

#include "common/owned.h"

namespace Zemba {

// An imported function has no constant address, so a template cannot name it directly.
inline void CloseKernelHandle(HANDLE handle) { CloseHandle(handle); }
inline void UnloadModule(HMODULE module) { FreeLibrary(module); }

using UniqueHandle = Owned<void, CloseKernelHandle>;
using UniqueModule = Owned<std::remove_pointer_t<HMODULE>, UnloadModule>;

// The export `name` of `module` as a pointer to Function, or null.
template <typename Function>
Function* FindExport(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace Zemba
