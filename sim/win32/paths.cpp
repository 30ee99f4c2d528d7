// Paths, and the search of a folder.
#include <fnmatch.h>
#include <shlwapi.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "sim/win32/handles.h"

namespace sim {
namespace {

constexpr std::string_view kSeparators = "/\\";

struct FolderSearch : Object {
  std::set<std::string> rest;
};

size_t FileNameOffset(std::string_view path) {
  const size_t separator = path.find_last_of(kSeparators);
  return separator == std::string_view::npos ? 0 : separator + 1;
}

bool TakeNext(FolderSearch& search, WIN32_FIND_DATAA* found) {
  if (search.rest.empty()) return false;
  *found = {};
  search.rest.extract(search.rest.begin()).value().copy(found->cFileName, MAX_PATH - 1);
  return true;
}

}  // namespace
}  // namespace sim

using namespace sim;

char* PathFindFileNameA(const char* path) { return const_cast<char*>(path) + FileNameOffset(path); }

BOOL PathRemoveFileSpecA(char* path) {
  const size_t name = FileNameOffset(path);
  const size_t end = name > 1 ? name - 1 : name;  // the root keeps its separator
  const bool removed = path[end] != '\0';
  path[end] = '\0';
  return removed;
}

char* PathCombineA(char* path, const char* folder, const char* file) {
  const std::string joined = std::filesystem::path(folder) / file;
  const bool fits = joined.size() < MAX_PATH;
  path[fits ? joined.copy(path, MAX_PATH) : 0] = '\0';
  return fits ? path : nullptr;
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found) {
  const size_t name = FileNameOffset(pattern);
  const std::string folder = name == 0 ? "." : std::string(pattern, name - 1) + "/";
  const auto search = std::make_shared<FolderSearch>();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string file = entry.path().filename();
    if (fnmatch(pattern + name, file.c_str(), FNM_CASEFOLD) == 0) search->rest.insert(file);
  }
  if (!TakeNext(*search, found)) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  return NewHandle(search);
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* found) {
  const auto search = Find<FolderSearch>(handle);
  if (!search) return FALSE;
  return TakeNext(*search, found) ? TRUE : Fail(ERROR_NO_MORE_FILES);
}

BOOL FindClose(HANDLE handle) { return Find<FolderSearch>(handle) && CloseHandle(handle); }
