/*
 * Loads modules, finds their exports and files, and releases them. An HMODULE is either the
 * address of an entry in built_ins or a handle from dlopen, and AsBuiltIn tells the two apart, so
 * it is asked before a module goes to dlsym, dlinfo or dlclose. LoadLibraryA goes from the missing
 * modules of the test to the built-in ones and then to files, first beside the program and then in
 * the folder that the environment names.
 */
#include "sim/win32/modules.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>

#include "sim/link/environment.h"
#include "sim/win32/handles.h"
#include "sim/win32/machine.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

BOOL IsWow64Process(HANDLE, BOOL* wow64) {
  *wow64 = ThisMachine().wow64;
  return TRUE;
}

FARPROC FindKernelExport(std::string_view name) {
  return name == "IsWow64Process" ? reinterpret_cast<FARPROC>(IsWow64Process) : nullptr;
}

struct BuiltIn {
  const char* name;
  FARPROC (*find_export)(std::string_view name);
};

// The address of an entry serves as its module handle, so entries must not move while the program
// runs.
BuiltIn built_ins[] = {{"kernel32", FindKernelExport}, {"hid.dll", FindHidExport}};

const BuiltIn* AsBuiltIn(HMODULE module) {
  for (BuiltIn& built_in : built_ins) {
    if (module == reinterpret_cast<HMODULE>(&built_in)) return &built_in;
  }
  return nullptr;
}

fs::path ProgramFile() {
  std::error_code ignored;
  // With an error code the call does not throw; a failure gives an empty path.
  return fs::read_symlink("/proc/self/exe", ignored);
}

fs::path ModuleFile(HMODULE module) {
  if (module == nullptr) return ProgramFile();
  if (const BuiltIn* built_in = AsBuiltIn(module)) return built_in->name;
  link_map* map = nullptr;
  return dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 ? map->l_name : "";
}

HMODULE Load(const fs::path& file) {
  // RTLD_NOW makes a module with an unresolved symbol fail here and not at a later call.
  // RTLD_LOCAL keeps its symbols out of the lookups of other modules.
  return static_cast<HMODULE>(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
}

HMODULE Search(const fs::path& name) {
  // A name with a folder is tried only there.
  if (name.has_parent_path()) return Load(name);
  if (HMODULE module = Load(ProgramFile().parent_path() / name)) return module;
  const char* const folder = std::getenv(kModulesVariable);
  return folder != nullptr ? Load(folder / name) : nullptr;
}

}  // namespace
}  // namespace sim

using namespace sim;

HMODULE GetModuleHandleA(const char* name) {
  for (BuiltIn& built_in : built_ins) {
    if (name != nullptr && lstrcmpiA(name, built_in.name) == 0) {
      return reinterpret_cast<HMODULE>(&built_in);
    }
  }
  return Fail<HMODULE>(ERROR_MOD_NOT_FOUND);
}

HMODULE LoadLibraryA(const char* name) {
  // Comes before the built-in modules, so that a test can take away "hid.dll" too.
  if (ThisMachine().missing_modules.contains(name)) return Fail<HMODULE>(ERROR_MOD_NOT_FOUND);
  if (HMODULE module = GetModuleHandleA(name)) return module;
  if (HMODULE module = Search(name)) return module;
  return Fail<HMODULE>(ERROR_MOD_NOT_FOUND);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  // dlsym would take null for the whole program and might find a symbol there.
  if (module == nullptr) return Fail<FARPROC>(ERROR_PROC_NOT_FOUND);
  const BuiltIn* const built_in = AsBuiltIn(module);
  const FARPROC function = built_in != nullptr ? built_in->find_export(name)
                                               : reinterpret_cast<FARPROC>(dlsym(module, name));
  return function != nullptr ? function : Fail<FARPROC>(ERROR_PROC_NOT_FOUND);
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) return Fail(ERROR_INVALID_HANDLE);
  return AsBuiltIn(module) != nullptr || dlclose(module) == 0;
}

DWORD GetModuleFileNameA(HMODULE module, char* path, DWORD size) {
  const std::string file = ModuleFile(module);
  // Must come before size - 1, which would wrap round for 0.
  if (size == 0) return Fail<DWORD>(ERROR_INSUFFICIENT_BUFFER);
  // Cuts the path to leave room for the null: 10 characters with a size of 10 become 9 and count
  // as an error, while a size of 11 takes them all.
  path[file.copy(path, size - 1)] = '\0';
  if (file.size() >= size) return Fail(ERROR_INSUFFICIENT_BUFFER, size);
  return static_cast<DWORD>(file.size());
}
