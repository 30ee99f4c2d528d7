#include "skf/objects/object_list.h"

#include <algorithm>

namespace Zemba {

void CAttributeList::SetAttribute(const Attribute& item, bool overwrite) {
  const auto found = std::ranges::find(items_, item.type, &Attribute::type);
  if (found == items_.end()) {
    items_.insert(items_.begin(), item);
  } else if (overwrite) {
    found->value = item.value;
  }
}

void CAttributeList::RemoveAttribute(uint32_t type) {
  std::erase_if(items_, [type](const Attribute& item) { return item.type == type; });
}

const SecretBytes* CAttributeList::Find(uint32_t type) const {
  const auto found = std::ranges::find(items_, type, &Attribute::type);
  return found == items_.end() ? nullptr : &found->value;
}

uint32_t CAttributeList::Number(uint32_t type) const {
  uint32_t number = 0;
  if (const SecretBytes* value = Find(type)) {
    CopyBytes(MutableBytesOf(number), AtMost(Bytes(*value), sizeof number));
  }
  return number;
}

void CObjectList::Add(const ObjectPtr& object) {
  object->handle = next_handle_++;
  object->token_id = 0;
  objects_.insert(objects_.begin(), object);
}

}  // namespace Zemba
