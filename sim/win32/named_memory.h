// The memory in which a mutex, an event or a mapping lives, and the name that leads to it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "sim/link/descriptor.h"

namespace sim {

// A mapped block. It may outlive its name, as a view outlives the handles of its mapping.
struct Pages {
  Pages(void* start, size_t length) : data(start), size(length) {}
  ~Pages();
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;

  void* const data;
  const size_t size;
  bool keep_mapped = false;
};

// One for each name and process, however many handles there are.
struct NamedMemory {
  std::shared_ptr<Pages> pages;
  Descriptor claim;  // the name exists while any process holds a claim
};

// Both set the last error as their Windows counterparts do, and return null when they fail.
std::shared_ptr<NamedMemory> OpenMemory(std::string_view kind, const char* name);

// New memory is zeroed and given to `initialise` before anybody else can open it. Without a name
// it belongs to this process alone.
std::shared_ptr<NamedMemory> CreateMemory(std::string_view kind, const char* name, size_t size,
                                          const std::function<void(void*)>& initialise);

}  // namespace sim
