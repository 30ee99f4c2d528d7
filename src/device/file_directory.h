// The directory of the file store, as it lies at the start of kDirectoryFile.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/token_info.h"

namespace Zemba {

inline constexpr uint32_t kMaxFiles = 46;  // numbered from 1

// The two classes of files. Each has a block file of its own.
inline constexpr uint32_t kPrivateFile = 0x1;
inline constexpr uint32_t kPublicFile = 0x2;

// Block numbers within a class, in chain order where they make a chain.
using BlockList = std::vector<uint8_t>;

// A bit for each block of both classes, where the directory keeps it.
using BlockBitmap = std::array<uint8_t, 32>;

struct FileEntry {
  uint8_t flags;        // kPrivateFile or kPublicFile; 0 marks a free entry
  uint8_t first_block;  // 1-based within its class; 0 for an empty file
  uint16_t length;

  bool IsFree() const { return flags == 0; }
  // Other writers may set more bits. The private one decides: the token keeps such a file behind
  // the login.
  bool IsPrivate() const { return (flags & kPrivateFile) != 0; }
  bool IsOfClasses(uint32_t classes) const {
    return !IsFree() && ((IsPrivate() ? kPrivateFile : kPublicFile) & classes) != 0;
  }
  bool operator==(const FileEntry&) const = default;
};
static_assert(sizeof(FileEntry) == 4);

struct FileDirectory {
  static constexpr uint16_t kMagic = 0x4D5D;
  static constexpr uint16_t kFixedGeometryMagic = 0x4C5D;
  static constexpr uint16_t kLargeBlocks = 1;

  uint16_t magic;
  uint16_t key_numbers;            // a KeyNumberBit for each one in use
  uint16_t encryption_key_number;  // of the key that was imported last
  uint16_t next_entry;             // where the search for a free entry starts
  BlockBitmap bitmap;              // blocks in use: Split() bytes of public ones, then the private
  uint16_t geometry;
  uint16_t unused;
  std::array<FileEntry, kMaxFiles> entries;

  FileEntry& Entry(uint32_t file_number) { return entries.at(file_number - 1); }
  const FileEntry& Entry(uint32_t file_number) const { return entries.at(file_number - 1); }

  uint32_t Split() const { return (geometry >> 2) & 0x3F; }
  uint32_t BlockSize() const { return (geometry & 0x3) == kLargeBlocks ? 256 : 128; }
  void SetGeometry(bool large_blocks, uint32_t split) {
    geometry = static_cast<uint16_t>((geometry & 0xFF00) | split << 2 | (large_blocks ? 1 : 0));
  }

  // A block starts with the number of the next one, and carries data in the rest.
  uint32_t BlockPayload() const { return BlockSize() - 1; }
  size_t BlocksFor(size_t length) const { return (length + BlockPayload() - 1) / BlockPayload(); }
};
static_assert(offsetof(FileDirectory, bitmap) == 8);
static_assert(offsetof(FileDirectory, entries) == 44);
static_assert(sizeof(FileDirectory) == 228);

// Where the blocks of one class lie, on the token and in the bitmap.
class BlockClass {
 public:
  static constexpr uint32_t kBitmapSize = sizeof(FileDirectory::bitmap);
  static constexpr uint32_t kMaxBlockNumber = 255;

  BlockClass(uint32_t flags, const FileDirectory& directory)
      : is_private_((flags & kPrivateFile) != 0),
        block_size_(directory.BlockSize()),
        split_(std::min(directory.Split(), kBitmapSize)) {}

  uint32_t FileId() const { return is_private_ ? kPrivateBlockFile : kPublicBlockFile; }
  uint32_t Offset(uint32_t block) const { return (block - 1) * block_size_; }

  bool Has(uint32_t block) const {
    const uint32_t bitmap_bytes = is_private_ ? kBitmapSize - split_ : split_;
    return block >= 1 && block <= std::min(bitmap_bytes * 8, kMaxBlockNumber);
  }
  uint32_t BitmapByte(uint32_t block) const { return (is_private_ ? split_ : 0) + (block - 1) / 8; }
  // Block n of a class is bit n - 1 of its part of the bitmap, counted from the lowest bit.
  static uint8_t BitmapBit(uint32_t block) { return static_cast<uint8_t>(1U << ((block - 1) % 8)); }
  bool IsMarked(uint32_t block, const FileDirectory& directory) const {
    return (directory.bitmap[BitmapByte(block)] & BitmapBit(block)) != 0;
  }
  // Sets the bits of those of the blocks that lie in this class.
  void Mark(const BlockList& blocks, BlockBitmap& bitmap) const {
    for (const uint8_t block : blocks) {
      if (Has(block)) bitmap[BitmapByte(block)] |= BitmapBit(block);
    }
  }

 private:
  bool is_private_;
  uint32_t block_size_;
  uint32_t split_;
};

inline constexpr uint32_t kMaxKeyNumber = 16;

// The bit that claims a key number; none for a number that cannot be claimed.
constexpr uint16_t KeyNumberBit(uint32_t key_number) {
  if (key_number < 1 || key_number > kMaxKeyNumber) return 0;
  return static_cast<uint16_t>(1U << (key_number - 1));
}

}  // namespace Zemba
