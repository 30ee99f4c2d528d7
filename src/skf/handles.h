// The table of live handles. A handle is a masked serial number, never an address: one that is
// stale or made up leads nowhere, and one that was released does not come back to life.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <variant>

namespace Zemba {

struct DeviceRecord;
class ApplicationRecord;
class ContainerRecord;
class SymmetricKeyRecord;
struct DigestRecord;

// A record lives until its handle is released and no call or child uses it any more.
using AnyRecord = std::variant<std::monostate, std::shared_ptr<DeviceRecord>,
                               std::shared_ptr<ApplicationRecord>, std::shared_ptr<ContainerRecord>,
                               std::shared_ptr<SymmetricKeyRecord>, std::shared_ptr<DigestRecord>>;

// Keeps small numbers, which hosts pass by mistake, from being handles.
constexpr uintptr_t MaskHandle(uintptr_t value) { return value ^ 0x5A3C0000; }

HANDLE NewHandle(AnyRecord record);
AnyRecord LookUpHandle(HANDLE handle);
bool EraseHandle(HANDLE handle);

// Null unless `handle` is live and of this kind.
template <typename Record>
std::shared_ptr<Record> OpenHandle(HANDLE handle) {
  AnyRecord record = LookUpHandle(handle);
  auto* of_kind = std::get_if<std::shared_ptr<Record>>(&record);
  return of_kind != nullptr ? std::move(*of_kind) : nullptr;
}

// The same, and releases the handle. Of two threads that try at once, one gets the record.
template <typename Record>
std::shared_ptr<Record> ReleaseHandle(HANDLE handle) {
  const std::shared_ptr<Record> record = OpenHandle<Record>(handle);
  return record && EraseHandle(handle) ? record : nullptr;
}

}  // namespace Zemba
