#include "sim/token/key_pair.h"

namespace sim::card {

KeyPair KeyPair::Parse(View bytes) {
  KeyPair key{TakeByte(bytes)};
  Require(key.type == kRsa1024 || key.type == kRsa2048 || key.type == kSm2, kWrongData);
  while (!bytes.empty()) {
    const uint8_t tag = TakeByte(bytes);
    const size_t size = TakeBe16(bytes);
    Require(key.items.emplace(tag, Copy(Take(bytes, size))).second, kWrongData);
  }
  return key;
}

Buffer KeyPair::Bytes() const {
  Buffer bytes = {type};
  for (const auto& [tag, value] : items) {
    bytes = Concat({bytes, Buffer{tag}, Be16(value.size()), value});
  }
  return bytes;
}

View KeyPair::Item(ItemTag tag) const {
  const auto item = items.find(tag);
  Require(item != items.end(), kWrongData);
  return item->second;
}

}  // namespace sim::card
