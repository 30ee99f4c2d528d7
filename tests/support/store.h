// The tests' own reader and writer of the token's file store and of the objects in its files, which
// know nothing but their documented layout.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/token/token_state.h"
#include "tests/support/hex.h"
#include "tests/support/tokens.h"

namespace test {

inline constexpr uint16_t kDirectoryFile = 0xA312;
inline constexpr uint32_t kOwnerNameType = 0x80000004;

// The file store of a token, read and written by its documented layout alone. Entries are indexed
// from 0, so entry n describes file number n + 1.
class Store {
 public:
  explicit Store(sim::TokenState& token) : token_(token) {}

  struct Entry {
    uint8_t flags, first_block;
    uint16_t length;
  };

  Entry EntryOf(size_t index) const {
    const Buffer& directory = token_.files.at(kDirectoryFile);
    const size_t at = 44 + 4 * index;
    return {directory.at(at), directory.at(at + 1),
            static_cast<uint16_t>(directory.at(at + 2) | directory.at(at + 3) << 8)};
  }
  Buffer EntryBytes(size_t index) const {
    return Slice(token_.files.at(kDirectoryFile), 44 + 4 * index, 4);
  }

  size_t BlockSize() const { return (token_.files.at(kDirectoryFile).at(40) & 3) == 1 ? 256 : 128; }
  size_t Payload() const { return BlockSize() - 1; }

  // The blocks that the entry's length needs, followed from its first block: fewer where the
  // chain ends early, leaves the block file or comes back to itself.
  std::vector<uint8_t> Chain(size_t index) const {
    const Entry entry = EntryOf(index);
    const Buffer& blocks = BlockFile(index);
    std::vector<uint8_t> chain;
    for (uint8_t block = entry.first_block; chain.size() * Payload() < entry.length;) {
      if (block == 0 || block * BlockSize() > blocks.size() ||
          std::find(chain.begin(), chain.end(), block) != chain.end()) {
        break;
      }
      chain.push_back(block);
      block = blocks.at((block - 1) * BlockSize());
    }
    return chain;
  }

  Buffer Data(size_t index) const {
    Buffer data;
    size_t rest = EntryOf(index).length;
    for (const uint8_t block : Chain(index)) {
      const size_t size = std::min(rest, Payload());
      data = Join(data, Slice(BlockFile(index), (block - 1) * BlockSize() + 1, size));
      rest -= size;
    }
    return data;
  }

  // The used entry that holds an object of this class and owner.
  size_t Find(uint32_t object_class, const std::string& owner) const {
    const Buffer name_record =
        Join(Le32(kOwnerNameType), Le32(static_cast<uint32_t>(owner.size())), Text(owner));
    for (size_t index = 0; index < kStoreEntries; ++index) {
      if (EntryOf(index).flags == 0) continue;
      const Buffer data = Data(index);
      if (Slice(data, 0, 12) == Join(Le32(0), Le32(4), Le32(object_class)) &&
          std::search(data.begin(), data.end(), name_record.begin(), name_record.end()) !=
              data.end()) {
        return index;
      }
    }
    ADD_FAILURE() << "no object of class " << object_class << " for " << owner;
    return 0;
  }

  size_t FindRecord(size_t index, uint32_t type) const {
    const Buffer data = Data(index);
    for (size_t at = 0; at + 8 <= data.size(); at += 8 + Le32At(data, at + 4)) {
      if (Le32At(data, at) == type) return at;
    }
    ADD_FAILURE() << "no record of type " << type;
    return 0;
  }

  // Writes over the file's data at `offset`, in whatever block holds it.
  void PutData(size_t index, size_t offset, const Buffer& bytes) const {
    const uint8_t block = Chain(index).at(offset / Payload());
    Overwrite(BlockFile(index), (block - 1) * BlockSize() + 1 + offset % Payload(), bytes);
  }
  void SetLink(size_t index, uint8_t block, uint8_t link) const {
    BlockFile(index).at((block - 1) * BlockSize()) = link;
  }
  // Moves a block after the first of the entry's chain to `to`, as a writer that rewrites the file
  // at its length may: the entry stays as it was.
  void MoveBlock(size_t index, size_t position, uint8_t to) const {
    const std::vector<uint8_t> chain = Chain(index);
    const uint8_t from = chain.at(position);
    Buffer& blocks = BlockFile(index);
    std::copy_n(blocks.begin() + (from - 1) * BlockSize(), BlockSize(),
                blocks.begin() + (to - 1) * BlockSize());
    SetLink(index, chain.at(position - 1), to);
    Buffer& directory = token_.files.at(kDirectoryFile);
    directory.at(8 + BitmapByte(IsPrivate(index), from)) &= ~BitmapBit(from);
    directory.at(8 + BitmapByte(IsPrivate(index), to)) |= BitmapBit(to);
  }
  void SetFirstBlock(size_t index, uint8_t block) const {
    token_.files.at(kDirectoryFile).at(44 + 4 * index + 1) = block;
  }
  void SetFlags(size_t index, uint8_t flags) const {
    token_.files.at(kDirectoryFile).at(44 + 4 * index) = flags;
  }

  Buffer Bitmap() const { return Slice(token_.files.at(kDirectoryFile), 8, 32); }
  void SetBitmap(const Buffer& bitmap) const {
    Overwrite(token_.files.at(kDirectoryFile), 8, bitmap);
  }
  // The bitmap with the blocks of these entries' chains cleared.
  Buffer BitmapWithout(const std::vector<std::pair<size_t, std::vector<uint8_t>>>& chains) const {
    Buffer bitmap = Bitmap();
    for (const auto& [index, blocks] : chains) {
      for (const uint8_t block : blocks) {
        bitmap.at(BitmapByte(IsPrivate(index), block)) &= ~BitmapBit(block);
      }
    }
    return bitmap;
  }
  // Whether the bitmap has this block of the entry's class in use.
  bool IsMarked(size_t index, uint8_t block) const {
    return IsMarkedInClass(IsPrivate(index), block);
  }
  bool IsMarkedInClass(bool is_private, uint8_t block) const {
    return (Bitmap().at(BitmapByte(is_private, block)) & BitmapBit(block)) != 0;
  }
  // The blocks of public files that the block file holds whole.
  size_t PublicBlocks() const { return token_.files.at(0xA314).size() / BlockSize(); }

  // The public blocks that the bitmap and the chains do not agree on: marked in no chain, in a
  // chain but not marked, or in two chains.
  std::vector<int> StrayPublicBlocks() const {
    std::map<uint8_t, int> chains_through;
    for (size_t index = 0; index < kStoreEntries; ++index) {
      const uint8_t flags = EntryOf(index).flags;
      if (flags == 0 || (flags & 1) != 0) continue;
      for (const uint8_t block : Chain(index)) ++chains_through[block];
    }
    std::vector<int> stray;
    for (size_t block = 1; block <= PublicBlocks(); ++block) {
      const auto number = static_cast<uint8_t>(block);
      const int chains = chains_through[number];
      if (chains > 1 || IsMarkedInClass(false, number) != (chains == 1)) stray.push_back(number);
    }
    return stray;
  }

  // As a library rewrites a file: the new data goes into the lowest free blocks of its class, and
  // one change of the directory then points the entry at them and frees the old ones.
  void Rewrite(size_t index, const Buffer& data) const {
    const std::vector<uint8_t> old = Chain(index);
    std::vector<uint8_t> fresh;
    for (uint8_t block = 1; fresh.size() * Payload() < data.size(); ++block) {
      if (!IsMarked(index, block)) fresh.push_back(block);
    }
    for (size_t i = 0; i < fresh.size(); ++i) {
      const size_t size = std::min(data.size() - i * Payload(), Payload());
      const uint8_t link = i + 1 < fresh.size() ? fresh[i + 1] : 0;
      Overwrite(BlockFile(index), (fresh[i] - 1) * BlockSize(),
                Join(Buffer{link}, Slice(data, i * Payload(), size)));
    }
    const auto length = static_cast<uint16_t>(data.size());
    Overwrite(token_.files.at(kDirectoryFile), 44 + 4 * index + 1,
              {fresh.front(), static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
    Buffer bitmap = BitmapWithout({{index, old}});
    for (const uint8_t block : fresh) {
      bitmap.at(BitmapByte(IsPrivate(index), block)) |= BitmapBit(block);
    }
    SetBitmap(bitmap);
  }

 private:
  static uint32_t Le32At(const Buffer& data, size_t at) {
    return data.at(at) | data.at(at + 1) << 8 | data.at(at + 2) << 16 |
           uint32_t{data.at(at + 3)} << 24;
  }
  static Buffer Le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  }
  bool IsPrivate(size_t index) const { return (EntryOf(index).flags & 1) != 0; }
  size_t BitmapByte(bool is_private, uint8_t block) const {
    const size_t split = token_.files.at(kDirectoryFile).at(40) >> 2 & 0x3F;
    return (is_private ? split : 0) + (block - 1) / 8;
  }
  static uint8_t BitmapBit(uint8_t block) { return static_cast<uint8_t>(1 << ((block - 1) % 8)); }
  Buffer& BlockFile(size_t index) const {
    return token_.files.at(IsPrivate(index) ? 0xA313 : 0xA314);
  }

  sim::TokenState& token_;
};

}  // namespace test
