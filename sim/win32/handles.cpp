#include "sim/win32/handles.h"

#include <map>
#include <mutex>

#include "sim/link/lasting.h"

namespace sim {
namespace {

constexpr uintptr_t kHandleStep = 4;

struct HandleTable {
  std::mutex mutex;
  std::map<HANDLE, std::shared_ptr<Object>> objects;
  uintptr_t last = 0;
};

SIM_LASTING HandleTable table;
thread_local DWORD last_error = ERROR_SUCCESS;

// The caller lets go of the object, so that it is not destroyed under the table's lock.
std::shared_ptr<Object> TakeObject(HANDLE handle) {
  const std::lock_guard lock(table.mutex);
  const auto entry = table.objects.extract(handle);
  return entry ? entry.mapped() : nullptr;
}

}  // namespace

HANDLE NewHandle(std::shared_ptr<Object> object) {
  if (!object) return nullptr;
  const std::lock_guard lock(table.mutex);
  table.last += kHandleStep;
  const auto handle = reinterpret_cast<HANDLE>(table.last);
  table.objects.emplace(handle, std::move(object));
  return handle;
}

std::shared_ptr<Object> FindObject(HANDLE handle) {
  const std::lock_guard lock(table.mutex);
  const auto entry = table.objects.find(handle);
  return entry != table.objects.end() ? entry->second : nullptr;
}

}  // namespace sim

DWORD GetLastError() { return sim::last_error; }

void SetLastError(DWORD error) { sim::last_error = error; }

BOOL CloseHandle(HANDLE handle) {
  return sim::TakeObject(handle) ? TRUE : sim::Fail(ERROR_INVALID_HANDLE);
}
