// Mappings of the page file, and their views.
#include <windows.h>

#include <map>
#include <mutex>

#include "sim/link/lasting.h"
#include "sim/win32/handles.h"
#include "sim/win32/machine.h"
#include "sim/win32/named_memory.h"

namespace sim {
namespace {

// Goes in front of the name, so a mapping and a mutex with the same name do not meet.
constexpr std::string_view kKind = "mapping";

struct Mapping : Object {
  explicit Mapping(std::shared_ptr<NamedMemory> named) : memory(std::move(named)) {}
  std::shared_ptr<NamedMemory> memory;
};

// All views of a mapping share one address, which lets ThreadSanitizer see races between them.
struct ViewTable {
  std::mutex mutex;
  // A multimap, because mapping the same memory twice gives the same address twice, and each view
  // needs its own entry. An entry holds the pages but not the claim on the name, so a view left
  // open keeps the memory but not the name.
  std::multimap<const void*, std::shared_ptr<Pages>> views;
};

SIM_LASTING ViewTable table;

HANDLE NewMappingHandle(std::shared_ptr<NamedMemory> memory) {
  // For null, CreateMemory or OpenMemory has already set the error.
  return memory ? NewHandle(std::make_shared<Mapping>(std::move(memory))) : nullptr;
}

}  // namespace
}  // namespace sim

using namespace sim;

HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES*, DWORD protection, DWORD size_high,
                          DWORD size, const char* name) {
  if (file != INVALID_HANDLE_VALUE || protection != PAGE_READWRITE || size_high != 0 || size == 0) {
    return Fail<HANDLE>(ERROR_INVALID_PARAMETER);
  }
  if (!ThisMachine().can_create_mappings) return Fail<HANDLE>(ERROR_ACCESS_DENIED);
  // Nothing to initialise: fresh pages and a newly extended file both read as zeros.
  return NewMappingHandle(CreateMemory(kKind, name, size, [](void*) {}));
}

HANDLE OpenFileMappingA(DWORD, BOOL, const char* name) {
  return NewMappingHandle(OpenMemory(kKind, name));
}

void* MapViewOfFile(HANDLE handle, DWORD, DWORD offset_high, DWORD offset, size_t size) {
  const auto mapping = Find<Mapping>(handle);
  if (!mapping) return nullptr;
  if (offset_high != 0 || offset != 0) return Fail<void*>(ERROR_INVALID_PARAMETER);
  const std::shared_ptr<Pages>& pages = mapping->memory->pages;
  // The size is only checked. The view covers the whole mapping, also for a size of 0.
  if (size > pages->size) return Fail<void*>(ERROR_ACCESS_DENIED);
  const std::lock_guard lock(table.mutex);
  table.views.emplace(pages->data, pages);
  return pages->data;
}

BOOL UnmapViewOfFile(const void* view) {
  const std::lock_guard lock(table.mutex);
  // Takes out one entry, so after two calls of MapViewOfFile the first unmapping leaves the pages
  // in place.
  return table.views.extract(view) ? TRUE : Fail(ERROR_INVALID_PARAMETER);
}
