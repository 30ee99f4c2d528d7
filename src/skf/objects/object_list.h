// The objects that the cache holds, and the list of them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "skf/objects/attributes.h"

namespace Zemba {

// At most one attribute of each type, the newest first.
class CAttributeList {
 public:
  void SetAttribute(const Attribute& item, bool overwrite);
  void RemoveAttribute(uint32_t type);
  void RemoveAll() { items_.clear(); }

  const SecretBytes* Find(uint32_t type) const;

  // The first four bytes or fewer as a little-endian number; 0 if the attribute is absent.
  uint32_t Number(uint32_t type) const;

  const Template& Items() const { return items_; }

 private:
  Template items_;
};

struct CCachedObject {
  uint32_t handle = 0;
  uint32_t slot = 0;      // the device id
  uint32_t token_id = 0;  // the file number; 0 for an object that exists only in the cache
  uint32_t owner_value = 0;
  // Loaded from what a damaged file still gave: it can be found and deleted, but not used.
  bool damaged = false;
  // kPrivateFile or kPublicFile, for an object loaded from a file of that class; else 0.
  uint32_t file_class = 0;
  CAttributeList attributes;
};

using ObjectPtr = std::shared_ptr<CCachedObject>;

// The newest first.
class CObjectList {
 public:
  // Gives the object a handle that has not been used before.
  void Add(const ObjectPtr& object);
  void Remove(const ObjectPtr& object) { std::erase(objects_, object); }
  void RemoveAll() { objects_.clear(); }

  template <typename Predicate>
  void RemoveIf(Predicate doomed) {
    std::erase_if(objects_, [&](const ObjectPtr& object) { return doomed(*object); });
  }

  template <typename Predicate>
  ObjectPtr FindIf(Predicate wanted) const {
    for (const ObjectPtr& object : objects_) {
      if (wanted(*object)) return object;
    }
    return nullptr;
  }

  const std::vector<ObjectPtr>& Objects() const { return objects_; }

 private:
  uint32_t next_handle_ = 10'000'001;
  std::vector<ObjectPtr> objects_;
};

}  // namespace Zemba
