#include "skf/objects/object_search.h"

#include <algorithm>

#include "skf/objects/object_id.h"

namespace Zemba {
namespace {

bool Matches(uint32_t handle, const Template& wanted) {
  const auto is_stored = [handle](const Attribute& item) {
    return Cache_ReadValue(handle, item.type) == item.value;
  };
  const auto has_implied_id = [&](const Attribute& item) {
    const bool certificates = std::ranges::count(wanted, OfClass(CKO_CERTIFICATE)) != 0;
    const ByteVector id =
        certificates ? Cache_ComputeObjectId(CKO_CERTIFICATE, handle) : Cache_ComputeKeyId(handle);
    return !id.empty() && Equal(id, item.value);
  };
  return std::ranges::all_of(wanted, [&](const Attribute& item) {
    return is_stored(item) || (item.type == CKA_ID && has_implied_id(item));
  });
}

}  // namespace

void Cache_FindObjectsInit(ObjectSearch& search, uint32_t slot, const Template& wanted) {
  const ObjectHandles handles = Cache_ListObjects(slot);
  search = {slot, wanted, handles.empty() ? std::nullopt : std::optional(handles.front())};
}

ObjectHandles Cache_FindObjectsNext(ObjectSearch& search, size_t maximum) {
  if (!search.position) return {};
  const ObjectHandles handles = Cache_ListObjects(search.slot);
  ObjectHandles found;
  auto next = std::ranges::find(handles, *search.position);
  for (; next != handles.end() && found.size() < maximum; ++next) {
    if (Matches(*next, search.wanted)) found.push_back(*next);
  }
  search.position = next == handles.end() ? std::nullopt : std::optional(*next);
  return found;
}

void Cache_FindObjectsFinal(ObjectSearch& search) { search = {}; }

ObjectHandles Cache_FindAllObjects(uint32_t slot, const Template& wanted, size_t maximum) {
  ObjectSearch search;
  Cache_FindObjectsInit(search, slot, wanted);
  return Cache_FindObjectsNext(search, maximum);
}

}  // namespace Zemba
