// Searching the cache for the objects that have every attribute of a template. A CKA_ID also
// matches an object's implied identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "skf/objects/object_cache.h"

namespace Zemba {

struct ObjectSearch {
  uint32_t slot = 0xFFFFFFFF;
  Template wanted;
  std::optional<uint32_t> position;  // the handle at which the next step resumes
};

void Cache_FindObjectsInit(ObjectSearch& search, uint32_t slot, const Template& wanted);

// The newest first. The search ends early if the object at its position has gone.
ObjectHandles Cache_FindObjectsNext(ObjectSearch& search, size_t maximum);

void Cache_FindObjectsFinal(ObjectSearch& search);

// The three in one.
ObjectHandles Cache_FindAllObjects(uint32_t slot, const Template& wanted, size_t maximum);

}  // namespace Zemba
