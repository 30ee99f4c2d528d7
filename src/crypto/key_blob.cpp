#include "crypto/key_blob.h"

namespace Zemba {
namespace {

size_t SlotCount(uint32_t magic) {
  if (magic == kKeyPairMagic) return kKeyPairSlots;
  return magic == kPublicKeyMagic ? kPublicKeySlots : 0;
}

// 0 if no blob with this magic has this size.
size_t SlotSize(size_t blob_size, uint32_t magic) {
  const size_t count = SlotCount(magic);
  return count != 0 && blob_size / count >= sizeof(TokenKeyBlob) ? blob_size / count : 0;
}

TokenKeyBlob HeaderOf(Bytes blob) {
  return ByteReader(blob).Read<TokenKeyBlob>().value_or(TokenKeyBlob{});
}

// Empty if the blob has no such slot.
template <typename Byte>
std::span<Byte> SlotOf(std::span<Byte> blob, KeySlot slot) {
  const uint32_t magic = KeyBlobMagic(blob);
  if (slot == 0 || slot >= SlotCount(magic)) return {};
  const size_t size = SlotSize(blob.size(), magic);
  return blob.subspan(slot * size, size);
}

}  // namespace

uint32_t KeyBlobMagic(Bytes blob) { return HeaderOf(blob).magic; }

std::optional<Bytes> KeyBlobComponent(Bytes blob, KeySlot slot) {
  const Bytes room = SlotOf(blob, slot);
  if (room.empty()) return std::nullopt;
  return ByteReader(room).Take(HeaderOf(blob).lengths[slot - 1]);
}

bool StartKeyBlob(MutableBytes blob, uint32_t magic) {
  return SlotSize(blob.size(), magic) != 0 && CopyBytes(blob, BytesOf(TokenKeyBlob{magic}));
}

bool PutKeyBlobComponent(MutableBytes blob, KeySlot slot, Bytes component) {
  const MutableBytes room = SlotOf(blob, slot);
  if (room.empty() || !CopyBytes(room, component)) return false;
  TokenKeyBlob header = HeaderOf(blob);
  header.lengths[slot - 1] = Size32(component);
  return CopyBytes(blob, BytesOf(header));
}

}  // namespace Zemba
