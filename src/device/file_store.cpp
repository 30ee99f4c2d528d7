#include "device/file_store.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/results.h"
#include "common/secret.h"

namespace Zemba {
namespace {

constexpr uint32_t kMaxBlockSize = 256;
constexpr uint32_t kLinkReadSize = 2;
constexpr uint32_t kFixedSplit = 24;

uint32_t DirectorySize(uint32_t entry_count) {
  return offsetof(FileDirectory, entries) + std::min(entry_count, kMaxFiles) * sizeof(FileEntry);
}

uint32_t SelectBlockFile(CTokenDevice& device, uint32_t flags, const FileDirectory& directory) {
  return device.driver->Select(&device.context, BlockClass(flags, directory).FileId());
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
  directory.SetGeometry(large_blocks,
                        LowByte(std::min<uint64_t>(split, BlockClass::kMaxBlockNumber / 8)));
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

// Follows a chain in its block file, which `read_block(offset, size, link)` selects as needed,
// checking it against the entry's length. `read_block` is given the place of each block and the
// size of its data, and fetches the block's link. A link after the block that completes the length
// is damage too: what it names is another file's or nobody's, and must not go with this file when
// it is freed.
template <typename ReadBlock>
uint32_t WalkChain(const FileEntry& entry, const FileDirectory& directory, BlockList& blocks,
                   ReadBlock read_block) {
  blocks.clear();
  if (entry.first_block == 0) return entry.length == 0 ? kOk : kErrInconsistent;
  const BlockClass where(entry.flags, directory);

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
    if (number == file_number || !FileStore_KnowsChain(device, number, directory) ||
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
  uint32_t rc = entry.first_block != 0 ? SelectBlockFile(device, entry.flags, directory) : kOk;
  if (rc != kOk) return rc;
  rc = WalkChain(entry, directory, blocks, read_block);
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
  FileStore_ForgetChangedChains(device, entry_count, directory);
  if (directory.magic == FileDirectory::kFixedGeometryMagic) {
    directory.SetGeometry(false, kFixedSplit);
  }
  return directory.Split() > BlockClass::kBitmapSize ? kErrInconsistent : rc;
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

uint32_t FileStore_CheckBlocksExist(CTokenDevice& device, uint32_t flags, const BlockList& blocks,
                                    const FileDirectory& directory) {
  if (blocks.empty()) return kOk;
  if (const uint32_t rc = SelectBlockFile(device, flags, directory); rc != kOk) return rc;
  const uint32_t end =
      BlockClass(flags, directory).Offset(std::ranges::max(blocks)) + directory.BlockSize();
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
  if (entry.first_block != 0) {
    if (const uint32_t rc = SelectBlockFile(device, entry.flags, directory); rc != kOk) return rc;
  }
  return WalkChain(entry, directory, blocks, read_link);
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

uint32_t FileStore_LearnChains(CTokenDevice& device, uint32_t classes,
                               std::span<const uint32_t> skipped, const FileDirectory& directory) {
  for (const uint32_t flags : {kPublicFile, kPrivateFile}) {
    if ((classes & flags) == 0) continue;
    std::vector<uint32_t> unknown;
    for (uint32_t number = 1; number <= kMaxFiles; ++number) {
      if (directory.Entry(number).IsOfClasses(flags) &&
          !FileStore_KnowsChain(device, number, directory) &&
          std::ranges::count(skipped, number) == 0) {
        unknown.push_back(number);
      }
    }
    const auto leads_on = [&](uint32_t number) {
      return directory.Entry(number).length > directory.BlockPayload();
    };
    if (std::ranges::any_of(unknown, leads_on)) {
      if (const uint32_t rc = SelectBlockFile(device, flags, directory); rc != kOk) return rc;
    }
    for (const uint32_t number : unknown) {
      const FileEntry& entry = directory.Entry(number);
      uint32_t rest = entry.length;
      const auto read_link = [&](uint32_t offset, uint32_t size, uint8_t& link) {
        link = 0;
        rest -= size;
        if (rest == 0) return kOk;
        SecretArray<kLinkReadSize> start;
        const uint32_t rc = device.driver->ReadBinary(&device.context, kCurrentFile, offset,
                                                      kLinkReadSize, start.data());
        link = start.front();
        return rc;
      };
      BlockList blocks;
      const uint32_t rc = WalkChain(entry, directory, blocks, read_link);
      if (rc != kOk && rc != kErrInconsistent) return rc;
      if (DropImagesThatShareABlock(device, number, blocks, directory)) DropImage(device, number);
      FileStore_RememberChain(device, number, entry, std::move(blocks), false);
    }
  }
  return kOk;
}

uint32_t FileStore_ListDamagedChain(CTokenDevice& device, uint32_t file_number, BlockList& blocks,
                                    const FileDirectory& directory) {
  const FileEntry& entry = directory.Entry(file_number);
  if (const uint32_t rc = SelectBlockFile(device, entry.flags, directory); rc != kOk) return rc;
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
  BlockClass(entry.flags, directory).Mark(blocks, directory.bitmap);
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
