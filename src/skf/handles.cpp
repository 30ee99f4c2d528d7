#include "skf/handles.h"

#include <unordered_map>
#include <utility>

#include "common/critical_section.h"

namespace Zemba {
namespace {

CCriticalSection table_lock;
std::unordered_map<HANDLE, AnyRecord> table;
uint32_t last_serial = 0;

}  // namespace

HANDLE NewHandle(AnyRecord record) {
  const CCriticalSectionLock lock(table_lock);
  HANDLE handle = nullptr;
  while (handle == nullptr || table.contains(handle)) {
    handle = reinterpret_cast<HANDLE>(MaskHandle(++last_serial));
  }
  table.emplace(handle, std::move(record));
  return handle;
}

AnyRecord LookUpHandle(HANDLE handle) {
  const CCriticalSectionLock lock(table_lock);
  const auto found = table.find(handle);
  return found != table.end() ? found->second : AnyRecord();
}

bool EraseHandle(HANDLE handle) {
  const CCriticalSectionLock lock(table_lock);
  return table.erase(handle) != 0;
}

}  // namespace Zemba
