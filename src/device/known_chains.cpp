#include "device/known_chains.h"

#include <algorithm>
#include <utility>

namespace Zemba {
namespace {

uint32_t FileStampOf(const CTokenDevice& device, uint32_t file_number) {
  return Snapshot(device.Area().file_stamps.at(file_number - 1));
}

// Whether no process here has changed the file's chain since this one learned it. Another
// computer may have, which only the entry can then tell.
bool IsUnchangedHere(const CTokenDevice& device, uint32_t file_number) {
  return device.known_chains.at(file_number - 1).stamp == FileStampOf(device, file_number);
}

// The count of agreements while the token keeps the key of the last one, which it forgets when it
// loses power. Nothing when no key is in use.
std::optional<uint32_t> SightOf(const CTokenDevice& device) {
  if ((device.context.flags & kContextSecureActive) == 0) return std::nullopt;
  return device.context.agreements;
}

}  // namespace

bool FileStore_KnowsChain(const CTokenDevice& device, uint32_t file_number,
                          const FileDirectory& directory) {
  return device.known_chains.at(file_number - 1).entry == directory.Entry(file_number) &&
         IsUnchangedHere(device, file_number);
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

void FileStore_ForgetChangedChains(CTokenDevice& device, uint32_t entries_read,
                                   const FileDirectory& directory) {
  for (uint32_t number = 1; number <= kMaxFiles; ++number) {
    const bool entry_read = number <= entries_read;
    if (!IsUnchangedHere(device, number) ||
        (entry_read && device.known_chains.at(number - 1).entry != directory.Entry(number))) {
      FileStore_ForgetChain(device, number);
    }
  }
}

bool FileStore_HasSeenBytes(const CTokenDevice& device, uint32_t file_number,
                            const FileDirectory& directory) {
  const std::optional<uint32_t> seen_at = device.known_chains.at(file_number - 1).bytes_seen_at;
  return FileStore_KnowsChain(device, file_number, directory) && seen_at &&
         seen_at == SightOf(device);
}

KeptBlocks::KeptBlocks(const CTokenDevice& device, std::span<const uint32_t> removed,
                       const FileDirectory& directory)
    : read_(directory.bitmap) {
  for (uint32_t number = 1; number <= kMaxFiles; ++number) {
    const KnownChain& known = device.known_chains.at(number - 1);
    if (known.blocks.empty() || std::ranges::count(removed, number) != 0 ||
        !FileStore_KnowsChain(device, number, directory)) {
      continue;
    }
    BlockClass(known.entry.flags, directory).Mark(known.blocks, kept_);
  }
}

void KeptBlocks::Hold(FileDirectory& directory) const {
  for (size_t i = 0; i < directory.bitmap.size(); ++i) directory.bitmap[i] |= kept_[i];
}

void KeptBlocks::Free(uint32_t flags, const BlockList& chain, FileDirectory& directory) {
  const BlockClass where(flags, directory);
  where.Mark(chain, removed_);
  where.Mark(chain, directory.bitmap);
}

void KeptBlocks::Release(FileDirectory& directory) const {
  for (size_t i = 0; i < directory.bitmap.size(); ++i) {
    const auto known = static_cast<uint8_t>(read_[i] | kept_[i] | removed_[i]);
    const auto fresh = static_cast<uint8_t>(directory.bitmap[i] & ~known);
    directory.bitmap[i] = static_cast<uint8_t>((read_[i] & ~removed_[i]) | kept_[i] | fresh);
  }
}

}  // namespace Zemba
