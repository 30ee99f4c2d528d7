#include "device/file_store.h"

#include <algorithm>
#include <utility>

#include "common/results.h"
#include "common/secret.h"

namespace Zemba {
namespace {

constexpr uint32_t kBitmapSize = sizeof(FileDirectory::bitmap);
constexpr uint32_t kMaxBlockNumber = 255;
constexpr uint32_t kMaxBlockSize = 256;
constexpr uint32_t kLinkReadSize = 2;
constexpr uint32_t kFixedSplit = 24;

// Where the blocks of one class lie, on the token and in the bitmap.
class BlockClass {
 public:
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
  static uint8_t BitmapBit(uint32_t block) { return LowByte(1U << ((block - 1) % 8)); }
  bool IsMarked(uint32_t block, const FileDirectory& directory) const {
    return (directory.bitmap[BitmapByte(block)] & BitmapBit(block)) != 0;
  }

 private:
  bool is_private_;
  uint32_t block_size_;
  uint32_t split_;
};

uint32_t DirectorySize(uint32_t entry_count) {
  return offsetof(FileDirectory, entries) + std::min(entry_count, kMaxFiles) * sizeof(FileEntry);
}

uint32_t FileStampOf(const CTokenDevice& device, uint32_t file_number) {
  return Snapshot(device.Area().file_stamps.at(file_number - 1));
}

// Whether no process here has changed the file's chain since this one learned it. Another
// computer may have, which only the entry can then tell.
bool IsUnchangedHere(const CTokenDevice& device, uint32_t file_number) {
  return device.known_chains.at(file_number - 1).stamp == FileStampOf(device, file_number);
}

bool IsStanding(const CTokenDevice& device, uint32_t file_number, const FileDirectory& directory) {
  return device.known_chains.at(file_number - 1).entry == directory.Entry(file_number) &&
         IsUnchangedHere(device, file_number);
}

// The count of agreements while the token keeps the key of the last one, which it forgets when it
// loses power. Nothing when no key is in use.
std::optional<uint32_t> SightOf(const CTokenDevice& device) {
  if ((device.context.flags & kContextSecureActive) == 0) return std::nullopt;
  return device.context.agreements;
}

FileDirectory NewDirectory(const CTokenDevice& device) {
  if (device.HasFixedHardware()) return {.magic = FileDirectory::kFixedGeometryMagic};

  // Small blocks serve as long as the bitmap can cover both block files with them. Either way the
  // public class gets its capacity in bitmap bytes, plus one and a half, rounded down.
  constexpr uint64_t kSmallBlockLimit = 32768 - 4096;
  const uint64_t public_capacity = device.Info().settings.public_space.capacity;
  const uint64_t private_capacity = device.Info().settings.private_space.capacity;
  const bool large_blocks = public_capacity + private_capacity > kSmallBlockLimit;
  const uint64_t bitmap_byte_covers = large_blocks ? 2048 : 1024;
  const uint64_t split = (public_capacity + bitmap_byte_covers * 3 / 2) / bitmap_byte_covers;

  FileDirectory directory{.magic = FileDirectory::kMagic};
  directory.SetGeometry(large_blocks, LowByte(std::min<uint64_t>(split, kMaxBlockNumber / 8)));
  return directory;
}

uint32_t UpdateDirectoryFile(CTokenDevice& device, uint32_t entry_count,
                             const FileDirectory& directory) {
  const Bytes start = BytesOf(directory).first(DirectorySize(entry_count));
  const uint32_t rc =
      device.driver->UpdateBinary(&device.context, kDirectoryFile, 0, Size32(start), start.data());
  device.RememberDirectory(rc == kOk ? start : Bytes());
  return rc;
}

// The token refuses to read or write beyond the end of a file, and the bitmap may promise more
// blocks than the block file holds.
bool IsBeyondBlockFile(uint32_t rc) { return IsCardError(rc) && rc != CardError(kSwNotAuthorised); }

// Follows a chain, checking it against the entry's length. `read_block(offset, size, link)` is
// given the place of each block and the size of its data, and fetches the block's link. A link
// after the block that completes the length is damage too: what it names is another file's or
// nobody's, and must not go with this file when it is freed.
template <typename ReadBlock>
uint32_t WalkChain(CTokenDevice& device, const FileEntry& entry, const FileDirectory& directory,
                   BlockList& blocks, ReadBlock read_block) {
  blocks.clear();
  if (entry.first_block == 0) return entry.length == 0 ? kOk : kErrInconsistent;
  const BlockClass where(entry.flags, directory);
  if (const uint32_t rc = device.driver->Select(&device.context, where.FileId()); rc != kOk) {
    return rc;
  }

  uint32_t rest = entry.length;
  for (uint8_t block = entry.first_block; block != 0;) {
    if (!where.Has(block) || std::ranges::count(blocks, block) != 0) return kErrInconsistent;
    const uint32_t size = std::min(rest, directory.BlockPayload());
    uint8_t link = 0;
    // A block that the token cannot give is none of the chain's.
    if (const uint32_t rc = read_block(where.Offset(block), size, link); rc != kOk) {
      return IsBeyondBlockFile(rc) ? kErrInconsistent : rc;
    }
    blocks.push_back(block);
    block = link;
    rest -= size;
    if (block != 0 && rest == 0) return kErrInconsistent;
  }
  return rest == 0 ? kOk : kErrInconsistent;
}

// Every block that the chain reaches before it leaves its class, repeats itself or ends, whatever
// the entry's length says. A block that lies beyond the block file is the last one reached.
uint32_t ReachChain(CTokenDevice& device, const FileEntry& entry, const FileDirectory& directory,
                    BlockList& blocks) {
  blocks.clear();
  const BlockClass where(entry.flags, directory);
  for (uint8_t block = entry.first_block;
       where.Has(block) && std::ranges::count(blocks, block) == 0;) {
    blocks.push_back(block);
    SecretArray<kLinkReadSize> start;
    const uint32_t rc = device.driver->ReadBinary(&device.context, kCurrentFile,
                                                  where.Offset(block), kLinkReadSize, start.data());
    if (IsBeyondBlockFile(rc)) break;
    if (rc != kOk) return rc;
    block = start.front();
  }
  return kOk;
}

void DropImage(CTokenDevice& device, uint32_t file_number) {
  device.shared.StoreCachedFile(file_number, {}, {});
}

// Another writer may have let two chains run into one block. Neither file's image may be served
// from the shared cache then, which would tell nothing of its chain: every process must walk both,
// to keep the block for the file that it does not change.
bool DropImagesThatShareABlock(CTokenDevice& device, uint32_t file_number, const BlockList& chain,
                               const FileDirectory& directory) {
  const FileEntry& entry = directory.Entry(file_number);
  bool shares = false;
  for (uint32_t number = 1; number <= kMaxFiles; ++number) {
    const KnownChain& known = device.known_chains.at(number - 1);
    if (number == file_number || !IsStanding(device, number, directory) ||
        known.entry.IsPrivate() != entry.IsPrivate() ||
        std::ranges::find_first_of(known.blocks, chain) == known.blocks.end()) {
      continue;
    }
    DropImage(device, number);
    shares = true;
  }
  return shares;
}

// Whether a file's data can be read into `out` at all.
uint32_t CheckReadable(const FileEntry& entry, MutableBytes out) {
  if (out.size() < entry.length) return kErrFailed;
  return entry.first_block == 0 && entry.length != 0 ? kErrInconsistent : kOk;
}

// Reads the file's chain from the token, and learns it. `intact` as for FileStore_ReadChain.
uint32_t ReadBlocks(CTokenDevice& device, uint32_t file_number, MutableBytes out,
                    const FileDirectory& directory, BlockList& blocks, size_t* intact) {
  const FileEntry& entry = directory.Entry(file_number);
  // Only the used part of a block is read: the rest of the last one may lie beyond the block file.
  MutableBytes rest = out.first(entry.length);
  const auto read_block = [&](uint32_t offset, uint32_t size, uint8_t& link) {
    SecretArray<kMaxBlockSize> image;
    const uint32_t rc =
        device.driver->ReadBinary(&device.context, kCurrentFile, offset, 1 + size, image.data());
    if (rc != kOk) return rc;
    link = image.front();
    CopyBytes(rest, Bytes(image).subspan(1, size));
    rest = rest.subspan(size);
    return rc;
  };
  const uint32_t rc = WalkChain(device, entry, directory, blocks, read_block);
  if (intact != nullptr) *intact = entry.length - rest.size();
  // A walk that the token cut short tells nothing of the chain's other blocks.
  if (rc != kOk && rc != kErrInconsistent) return rc;
  const BlockClass where(entry.flags, directory);
  const bool marked =
      std::ranges::all_of(blocks, [&](uint8_t block) { return where.IsMarked(block, directory); });
  const bool shares = DropImagesThatShareABlock(device, file_number, blocks, directory);
  FileStore_RememberChain(device, file_number, entry, blocks, rc == kOk);
  if (marked && !shares && rc == kOk) {
    device.shared.StoreCachedFile(file_number, entry, out.first(entry.length));
  }
  return rc;
}

// Sets the bits of the blocks of a class in a bitmap, where that class has them.
void SetBits(BlockBitmap& bitmap, uint32_t flags, const BlockList& blocks,
             const FileDirectory& directory) {
  const BlockClass where(flags, directory);
  for (const uint8_t block : blocks) {
    if (where.Has(block)) bitmap[where.BitmapByte(block)] |= BlockClass::BitmapBit(block);
  }
}

}  // namespace

uint32_t FileStore_ReadDirectory(CTokenDevice& device, uint32_t entry_count,
                                 FileDirectory& directory) {
  directory = {};
  const MutableBytes start = MutableBytesOf(directory).first(DirectorySize(entry_count));
  uint32_t rc =
      device.driver->ReadBinary(&device.context, kDirectoryFile, 0, Size32(start), start.data());
  if (rc != kOk) return rc;
  if (device.IsStrangeDirectory(start)) {
    device.ForgetToken();
    return kErrInconsistent;
  }
  device.RememberDirectory(start);

  if (directory.magic != FileDirectory::kMagic &&
      directory.magic != FileDirectory::kFixedGeometryMagic) {
    directory = NewDirectory(device);
    rc = UpdateDirectoryFile(device, kMaxFiles, directory);
    entry_count = kMaxFiles;
  }
  // Another process, or another writer, has changed these files since. The stamps tell of every
  // file, whether its entry was read or not.
  for (uint32_t number = 1; number <= kMaxFiles; ++number) {
    const bool entry_read = number <= entry_count;
    if (!IsUnchangedHere(device, number) ||
        (entry_read && device.known_chains.at(number - 1).entry != directory.Entry(number))) {
      FileStore_ForgetChain(device, number);
    }
  }
  if (directory.magic == FileDirectory::kFixedGeometryMagic) {
    directory.SetGeometry(false, kFixedSplit);
  }
  return directory.Split() > kBitmapSize ? kErrInconsistent : rc;
}

uint32_t FileStore_WriteDirectory(CTokenDevice& device, uint32_t entry_count,
                                  const FileDirectory& directory,
                                  std::span<const uint32_t> freed_chains) {
  device.AnnounceChange(freed_chains);
  const uint32_t rc = UpdateDirectoryFile(device, entry_count, directory);
  if (rc == kOk) AdvanceStamp(&device.content_stamp);
  return rc;
}

uint32_t FileStore_AllocateBlocks(uint32_t flags, size_t length, BlockList& blocks,
                                  const FileDirectory& directory) {
  const BlockClass where(flags, directory);
  blocks.clear();
  for (uint32_t block = 1; blocks.size() < directory.BlocksFor(length); ++block) {
    if (!where.Has(block)) return kErrNoRoom;
    if (!where.IsMarked(block, directory)) blocks.push_back(LowByte(block));
  }
  return kOk;
}

void FileStore_MarkBlocks(uint32_t flags, const BlockList& blocks, FileDirectory& directory) {
  const BlockClass where(flags, directory);
  for (const uint8_t block : blocks) {
    if (!where.Has(block)) return;
    uint8_t& byte = directory.bitmap[where.BitmapByte(block)];
    const uint8_t bit = BlockClass::BitmapBit(block);
    byte = (flags & kMarkFree) != 0 ? byte & ~bit : byte | bit;
  }
}

uint32_t FileStore_CheckBlocksExist(CTokenDevice& device, uint32_t flags, const BlockList& blocks,
                                    const FileDirectory& directory) {
  if (blocks.empty()) return kOk;
  const BlockClass where(flags, directory);
  if (const uint32_t rc = device.driver->Select(&device.context, where.FileId()); rc != kOk) {
    return rc;
  }
  const uint32_t end = where.Offset(std::ranges::max(blocks)) + directory.BlockSize();
  uint8_t last_byte = 0;
  const uint32_t rc =
      device.driver->ReadBinary(&device.context, kCurrentFile, end - 1, 1, &last_byte);
  return IsBeyondBlockFile(rc) ? kErrNoRoom : rc;
}

uint32_t FileStore_ListChain(CTokenDevice& device, uint32_t file_number, BlockList& blocks,
                             const FileDirectory& directory) {
  const FileEntry& entry = directory.Entry(file_number);
  const auto read_link = [&](uint32_t offset, uint32_t, uint8_t& link) {
    link = 0;
    if (entry.length <= directory.BlockPayload()) return kOk;
    SecretArray<kLinkReadSize> start;
    const uint32_t rc = device.driver->ReadBinary(&device.context, kCurrentFile, offset,
                                                  kLinkReadSize, start.data());
    link = start.front();
    return rc;
  };
  return WalkChain(device, entry, directory, blocks, read_link);
}

uint32_t FileStore_ReadChain(CTokenDevice& device, uint32_t file_number, MutableBytes out,
                             const FileDirectory& directory, size_t* intact) {
  const FileEntry& entry = directory.Entry(file_number);
  if (intact != nullptr) *intact = 0;
  if (const uint32_t rc = CheckReadable(entry, out); rc != kOk) return rc;
  if (device.shared.LoadCachedFile(file_number, entry, out)) {
    if (intact != nullptr) *intact = entry.length;
    return kOk;
  }
  // Every change here drops a file's image before it touches the file's entry, so an image under
  // another entry tells that the token was written on another computer. What any process has
  // loaded from it may be out of date, and is loaded again.
  if (device.shared.HasImageUnderAnotherEntry(file_number, entry)) device.AnnounceChange();
  BlockList blocks;
  return ReadBlocks(device, file_number, out, directory, blocks, intact);
}

uint32_t FileStore_ReadChainFromToken(CTokenDevice& device, uint32_t file_number, MutableBytes out,
                                      const FileDirectory& directory, BlockList& chain) {
  if (const uint32_t rc = CheckReadable(directory.Entry(file_number), out); rc != kOk) return rc;
  return ReadBlocks(device, file_number, out, directory, chain, nullptr);
}

void FileStore_RememberChain(CTokenDevice& device, uint32_t file_number, const FileEntry& entry,
                             BlockList chain, bool bytes_seen) {
  device.known_chains.at(file_number - 1) = {entry, FileStampOf(device, file_number),
                                             std::move(chain),
                                             bytes_seen ? SightOf(device) : std::nullopt};
}

void FileStore_ForgetChain(CTokenDevice& device, uint32_t file_number) {
  device.known_chains.at(file_number - 1) = {};
}

bool FileStore_HasSeenBytes(const CTokenDevice& device, uint32_t file_number,
                            const FileDirectory& directory) {
  const std::optional<uint32_t> seen_at = device.known_chains.at(file_number - 1).bytes_seen_at;
  return IsStanding(device, file_number, directory) && seen_at && seen_at == SightOf(device);
}

KeptBlocks::KeptBlocks(const CTokenDevice& device, uint32_t entries_read,
                       std::span<const uint32_t> removed, const FileDirectory& directory)
    : read_(directory.bitmap) {
  for (uint32_t number = 1; number <= kMaxFiles; ++number) {
    const KnownChain& known = device.known_chains.at(number - 1);
    if (known.blocks.empty() || std::ranges::count(removed, number) != 0) continue;
    if (number > entries_read) {
      if (IsUnchangedHere(device, number)) {
        SetBits(unread_, known.entry.flags, known.blocks, directory);
      }
    } else if (IsStanding(device, number, directory)) {
      SetBits(standing_, known.entry.flags, known.blocks, directory);
    }
  }
}

void KeptBlocks::Hold(FileDirectory& directory) const {
  for (size_t i = 0; i < directory.bitmap.size(); ++i) {
    directory.bitmap[i] |= standing_[i] | unread_[i];
  }
}

void KeptBlocks::Free(uint32_t flags, const BlockList& chain, FileDirectory& directory) {
  SetBits(removed_, flags, chain, directory);
  SetBits(directory.bitmap, flags, chain, directory);
}

void KeptBlocks::Release(FileDirectory& directory) const {
  for (size_t i = 0; i < directory.bitmap.size(); ++i) {
    const auto kept = static_cast<uint8_t>(standing_[i] | unread_[i]);
    const auto known = static_cast<uint8_t>(read_[i] | kept | removed_[i]);
    const auto fresh = static_cast<uint8_t>(directory.bitmap[i] & ~known);
    directory.bitmap[i] = static_cast<uint8_t>((read_[i] & ~removed_[i]) | (removed_[i] & kept) |
                                               standing_[i] | fresh);
  }
}

uint32_t FileStore_ListDamagedChain(CTokenDevice& device, uint32_t file_number, BlockList& blocks,
                                    const FileDirectory& directory) {
  const FileEntry& entry = directory.Entry(file_number);
  if (const uint32_t rc =
          device.driver->Select(&device.context, BlockClass(entry.flags, directory).FileId());
      rc != kOk) {
    return rc;
  }
  if (const uint32_t rc = ReachChain(device, entry, directory, blocks); rc != kOk) return rc;
  BlockList others;
  for (uint32_t number = 1; number <= kMaxFiles && !blocks.empty(); ++number) {
    const FileEntry& other = directory.Entry(number);
    if (number == file_number || other.IsFree() || other.IsPrivate() != entry.IsPrivate()) continue;
    if (const uint32_t rc = ReachChain(device, other, directory, others); rc != kOk) return rc;
    std::erase_if(blocks, [&](uint8_t block) { return std::ranges::count(others, block) != 0; });
  }
  return kOk;
}

uint32_t FileStore_WriteChain(CTokenDevice& device, uint32_t file_number, Bytes data,
                              FileDirectory& directory, BlockList* chain) {
  FileEntry& entry = directory.Entry(file_number);
  if (data.size() != entry.length) return kErrBadArgument;
  BlockList blocks;
  uint32_t rc = entry.first_block != 0
                    ? FileStore_ListChain(device, file_number, blocks, directory)
                    : FileStore_AllocateBlocks(entry.flags, entry.length, blocks, directory);
  // This also selects the block file.
  if (rc == kOk) rc = FileStore_CheckBlocksExist(device, entry.flags, blocks, directory);
  if (rc != kOk) return rc;
  FileStore_MarkBlocks(entry.flags, blocks, directory);
  if (chain != nullptr) *chain = blocks;
  blocks.push_back(0);  // the link of the last block
  entry.first_block = blocks.front();

  DropImage(device, file_number);
  const uint32_t written[] = {file_number};
  device.AnnounceChange(written);
  const BlockClass where(entry.flags, directory);
  for (size_t i = 0; blocks[i] != 0; ++i) {
    const Bytes piece = AtMost(data, directory.BlockPayload());
    SecretBytes image = {blocks[i + 1]};
    Append(image, piece);
    rc = device.driver->UpdateBinary(&device.context, kCurrentFile, where.Offset(blocks[i]),
                                     Size32(image), image.data());
    if (rc != kOk) return rc;
    data = data.subspan(piece.size());
  }
  AdvanceStamp(&device.content_stamp);
  return kOk;
}

}  // namespace Zemba
