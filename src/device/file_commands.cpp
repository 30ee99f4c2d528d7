#include "device/file_commands.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "device/device_guard.h"
#include "device/file_store.h"
#include "device/login.h"

namespace Zemba {
namespace {

bool IsFileNumber(uint32_t number) { return number >= 1 && number <= kMaxFiles; }
bool FitsEntry(Bytes data) { return data.size() <= std::numeric_limits<uint16_t>::max(); }
uint8_t ClassesOf(uint32_t flags) { return LowByte(flags) != 0 ? LowByte(flags) : kPublicFile; }

// Runs `step(device, directory)` with the first `entry_count` entries read.
template <typename Step>
uint32_t WithDirectory(uint32_t id, uint32_t classes, uint32_t entry_count, Step step) {
  return WithDevice(id, [&](CTokenDevice& device) {
    FileDirectory directory;
    uint32_t rc = (classes & kPrivateFile) != 0 ? ConfirmUserLogin(id, device) : kOk;
    if (rc == kOk) rc = FileStore_ReadDirectory(device, entry_count, directory);
    return rc != kOk ? rc : step(device, directory);
  });
}

// Returns 0 if there is none.
uint32_t TakeFreeFileNumber(FileDirectory& directory) {
  const uint32_t start = std::min<uint32_t>(directory.next_entry, kMaxFiles);
  for (uint32_t i = 0; i < kMaxFiles; ++i) {
    const uint32_t number = (start + i) % kMaxFiles + 1;
    if (!directory.Entry(number).IsFree()) continue;
    directory.next_entry = LowByte(number);
    return number;
  }
  return 0;
}

// Whether a file that is removed may have a damaged chain.
enum class DamagedChains { kRefuse, kRemove };

// A file's chain that the caller has walked under the same hold, which need not be listed again.
struct WalkedChain {
  uint32_t file_number = 0;
  BlockList blocks;
};

uint32_t ListChain(CTokenDevice& device, uint32_t number, const FileDirectory& directory,
                   const WalkedChain& walked, BlockList& blocks) {
  if (number != walked.file_number) return FileStore_ListChain(device, number, blocks, directory);
  blocks = walked.blocks;
  return kOk;
}

// The class of blocks that a file of these flags takes.
uint32_t BlockClassOf(uint32_t flags) {
  return (ClassesOf(flags) & kPrivateFile) != 0 ? kPrivateFile : kPublicFile;
}

uint32_t ClassesTouched(const FileChange& change, const FileDirectory& directory) {
  uint32_t classes = 0;
  for (const uint32_t number : change.remove) {
    const FileEntry& entry = directory.Entry(number);
    if (!entry.IsFree()) classes |= BlockClassOf(entry.flags);
  }
  for (const NewFile& file : change.create) classes |= BlockClassOf(file.classes);
  return classes;
}

// Everything before the write of the directory touches free blocks only. The caller has read the
// whole directory.
uint32_t Commit(CTokenDevice& device, FileDirectory directory, FileChange& change,
                DamagedChains damaged, const WalkedChain& walked = {}) {
  directory.key_numbers &= ~change.release_keys;
  if ((directory.key_numbers & change.claim_keys) != 0) return kErrNoRoom;
  directory.key_numbers |= change.claim_keys;

  // The old chains are in use while the new files take their blocks, and freed after, but for what
  // other chains reach.
  if (const uint32_t rc = FileStore_LearnChains(device, ClassesTouched(change, directory),
                                                change.remove, directory);
      rc != kOk) {
    return rc;
  }
  KeptBlocks kept(device, change.remove, directory);
  kept.Hold(directory);
  uint32_t entry_count = 0;
  for (const uint32_t number : change.remove) {
    FileEntry& entry = directory.Entry(number);
    if (!entry.IsFree()) {
      BlockList blocks;
      uint32_t rc = ListChain(device, number, directory, walked, blocks);
      if (rc == kErrInconsistent && damaged == DamagedChains::kRemove) {
        rc = FileStore_ListDamagedChain(device, number, blocks, directory);
      }
      if (rc != kOk) return rc;
      kept.Free(entry.flags, blocks, directory);
    }
    entry = {};
    device.shared.StoreCachedFile(number, entry, {});
    entry_count = std::max(entry_count, number);
  }

  std::vector<BlockList> chains(change.create.size());
  for (size_t i = 0; i < change.create.size(); ++i) {
    NewFile& file = change.create[i];
    if (file.number == 0) file.number = TakeFreeFileNumber(directory);
    if (file.number == 0 || !directory.Entry(file.number).IsFree()) return kErrNoRoom;
    directory.Entry(file.number) = {.flags = ClassesOf(file.classes),
                                    .length = static_cast<uint16_t>(file.data.size())};
    const uint32_t rc = FileStore_WriteChain(device, file.number, file.data, directory, &chains[i]);
    if (rc != kOk) return rc;
    entry_count = std::max(entry_count, file.number);
  }

  kept.Release(directory);
  if (const uint32_t rc = FileStore_WriteDirectory(device, entry_count, directory, change.remove);
      rc != kOk) {
    return rc;
  }
  for (const uint32_t number : change.remove) FileStore_ForgetChain(device, number);
  for (size_t i = 0; i < change.create.size(); ++i) {
    const NewFile& file = change.create[i];
    const FileEntry& entry = directory.Entry(file.number);
    FileStore_RememberChain(device, file.number, entry, std::move(chains[i]), true);
    device.shared.StoreCachedFile(file.number, entry, file.data);
  }
  return kOk;
}

// For a token that is too full for Commit, where the new data can only take the old one's blocks.
// The file leaves the directory before they are touched and returns with the write that ends the
// rewrite: an interruption costs the file, but never leaves it to be read with bytes of both.
// Nothing is given up before the new data is known to fit, in the blocks that Commit will find.
uint32_t OverwriteFile(CTokenDevice& device, FileDirectory directory, const NewFile& file,
                       const WalkedChain& walked) {
  FileEntry& entry = directory.Entry(file.number);
  if (entry.IsFree()) return kErrNoRoom;
  const uint32_t classes = ClassesOf(file.classes);
  const uint32_t leaving[] = {file.number};
  uint32_t rc = FileStore_LearnChains(device, BlockClassOf(entry.flags) | BlockClassOf(classes),
                                      leaving, directory);
  if (rc != kOk) return rc;
  KeptBlocks kept(device, leaving, directory);
  BlockList blocks;
  rc = ListChain(device, file.number, directory, walked, blocks);
  if (rc != kOk) return rc;
  kept.Free(entry.flags, blocks, directory);
  kept.Release(directory);
  entry = {};
  device.shared.StoreCachedFile(file.number, entry, {});
  FileDirectory trial = directory;
  kept.Hold(trial);
  rc = FileStore_AllocateBlocks(classes, file.data.size(), blocks, trial);
  if (rc == kOk) rc = FileStore_CheckBlocksExist(device, classes, blocks, directory);
  if (rc == kOk) rc = FileStore_WriteDirectory(device, file.number, directory, leaving);
  FileChange create_anew{.create = {file}};
  return rc != kOk ? rc : Commit(device, directory, create_anew, DamagedChains::kRefuse);
}

// Puts the file's new data in blocks of its own, or where the token has no room for both versions,
// in the old one's.
uint32_t Rewrite(CTokenDevice& device, const FileDirectory& directory, const NewFile& file,
                 const WalkedChain& walked = {}) {
  FileChange change{.remove = {file.number}, .create = {file}};
  const uint32_t rc = Commit(device, directory, change, DamagedChains::kRefuse, walked);
  return rc == kErrNoRoom ? OverwriteFile(device, directory, file, walked) : rc;
}

// The login that a file of another class than the caller's needs.
uint32_t ConfirmLoginForEntry(uint32_t id, uint32_t classes, CTokenDevice& device,
                              const FileEntry& entry) {
  return (classes & kPrivateFile) == 0 && entry.IsPrivate() ? ConfirmUserLogin(id, device) : kOk;
}

std::vector<uint32_t> FilesOf(uint32_t classes, const FileDirectory& directory) {
  std::vector<uint32_t> numbers;
  for (uint32_t number = 1; number <= kMaxFiles; ++number) {
    if (directory.Entry(number).IsOfClasses(ClassesOf(classes))) numbers.push_back(number);
  }
  return numbers;
}

}  // namespace

uint32_t Dev_ChangeFiles(uint32_t id, FileChange& change) {
  uint32_t classes = 0;
  for (const NewFile& file : change.create) {
    if (!FitsEntry(file.data) || file.number > kMaxFiles) return kErrBadArgument;
    classes |= file.classes;
  }
  if (!std::ranges::all_of(change.remove, IsFileNumber)) return kErrBadArgument;

  return WithDirectory(id, classes, kMaxFiles, [&](CTokenDevice& device, FileDirectory& directory) {
    const auto is_private = [&](uint32_t number) { return directory.Entry(number).IsPrivate(); };
    if ((classes & kPrivateFile) == 0 && std::ranges::any_of(change.remove, is_private)) {
      if (const uint32_t rc = ConfirmUserLogin(id, device); rc != kOk) return rc;
    }
    return Commit(device, directory, change, DamagedChains::kRemove);
  });
}

uint32_t Dev_CreateFile(uint32_t id, uint32_t classes, uint32_t* file_number, Bytes data,
                        uint16_t claim_keys) {
  FileChange change{.create = {{classes, data}}, .claim_keys = claim_keys};
  const uint32_t rc = Dev_ChangeFiles(id, change);
  if (change.create.front().number != 0) *file_number = change.create.front().number;
  return rc;
}

uint32_t Dev_WriteFile(uint32_t id, uint32_t classes, uint32_t file_number, Bytes data) {
  if (!IsFileNumber(file_number) || !FitsEntry(data)) return kErrBadArgument;
  return WithDirectory(id, classes, kMaxFiles, [&](CTokenDevice& device, FileDirectory& directory) {
    const FileEntry& entry = directory.Entry(file_number);
    if (const uint32_t rc = ConfirmLoginForEntry(id, classes, device, entry); rc != kOk) {
      return rc;
    }
    return Rewrite(device, directory, {classes != 0 ? classes : entry.flags, data, file_number});
  });
}

uint32_t Dev_EditFile(uint32_t id, uint32_t classes, uint32_t file_number, const FileEdit& edit) {
  if (!IsFileNumber(file_number)) return kErrBadArgument;
  return WithDirectory(id, classes, kMaxFiles, [&](CTokenDevice& device, FileDirectory& directory) {
    const FileEntry& entry = directory.Entry(file_number);
    if (const uint32_t rc = ConfirmLoginForEntry(id, classes, device, entry); rc != kOk) {
      return rc;
    }
    // Where the token's file is not, or may not be, what the caller's copy says, the objects
    // are loaded again at the next call.
    const auto reload_after = [&](uint32_t rc) {
      device.flags &= ~CTokenDevice::kObjectsLoaded;
      return rc;
    };
    if (entry.IsFree()) return reload_after(kErrInconsistent);
    WalkedChain walked;
    SecretBytes stored;
    const bool seen = FileStore_HasSeenBytes(device, file_number, directory);
    if (!seen) {
      stored.resize(entry.length);
      const uint32_t rc =
          FileStore_ReadChainFromToken(device, file_number, stored, directory, walked.blocks);
      if (rc != kOk) return reload_after(rc);
      walked.file_number = file_number;
    }
    const std::optional<SecretBytes> data = edit(seen ? nullptr : &stored);
    if (!data) return reload_after(kErrInconsistent);
    if (!FitsEntry(*data)) return kErrBadArgument;
    const uint32_t rc = Rewrite(device, directory,
                                {classes != 0 ? classes : entry.flags, *data, file_number}, walked);
    // A write that fails leaves the copy behind what was read.
    return rc == kOk || seen ? rc : reload_after(rc);
  });
}

uint32_t Dev_DeleteFile(uint32_t id, uint32_t flags, uint32_t file_number, uint16_t claim_keys) {
  FileChange change;
  if (file_number != 0) change.remove = {file_number};
  if ((flags & kReleaseClaim) != 0) change.release_keys = claim_keys;
  return Dev_ChangeFiles(id & ~kSkipLoginCheck, change);
}

uint32_t Dev_ReadFiles(uint32_t id, uint32_t classes, MutableBytes out, uint32_t* total) {
  return WithDirectory(id, classes, kMaxFiles, [&](CTokenDevice& device, FileDirectory& directory) {
    *total = 0;
    for (const uint32_t number : FilesOf(classes, directory)) {
      const FileEntry& entry = directory.Entry(number);
      const uint32_t start = *total;
      *total += sizeof(FileRecord) + entry.length;
      if (*total > out.size()) continue;
      FileRecord record{LowByte(number), entry.flags, entry.length};
      size_t intact = 0;
      const MutableBytes data = out.subspan(start + sizeof(FileRecord));
      const uint32_t rc = FileStore_ReadChain(device, number, data, directory, &intact);
      if (rc == kErrInconsistent) {
        record.flags |= kDamagedChain;
        record.length = static_cast<uint32_t>(intact);
        *total = start + sizeof(FileRecord) + record.length;
      } else if (rc != kOk) {
        return rc;
      }
      CopyBytes(out.subspan(start), BytesOf(record));
    }
    if (out.data() != nullptr && *total > out.size()) return kErrFailed;
    if ((classes & kMarkLoaded) != 0) device.MarkLoaded(ClassesOf(classes));
    return kOk;
  });
}

uint32_t Dev_ReadFile(uint32_t id, uint32_t classes, uint32_t file_number, MutableBytes out,
                      uint32_t* length) {
  if (!IsFileNumber(file_number) && file_number != kDirectoryFileNumber) return kErrBadArgument;
  const uint32_t entry_count = std::min(file_number, kMaxFiles);
  return WithDirectory(
      id, classes, entry_count, [&](CTokenDevice& device, FileDirectory& directory) {
        if (file_number == kDirectoryFileNumber) {
          *length = sizeof directory;
          return out.data() == nullptr || CopyBytes(out, BytesOf(directory)) ? kOk : kErrFailed;
        }
        const FileEntry& entry = directory.Entry(file_number);
        if (!entry.IsOfClasses(ClassesOf(classes))) return kErrInconsistent;
        *length = entry.length;
        return out.data() == nullptr ? kOk
                                     : FileStore_ReadChain(device, file_number, out, directory);
      });
}

uint32_t Dev_ListFiles(uint32_t id, uint32_t classes, std::span<uint32_t> numbers,
                       uint32_t* count) {
  return WithDirectory(id, kPublicFile, kMaxFiles, [&](CTokenDevice&, FileDirectory& directory) {
    const std::vector<uint32_t> files = FilesOf(classes, directory);
    *count = static_cast<uint32_t>(files.size());
    if (numbers.data() == nullptr) return kOk;
    if (files.size() > numbers.size()) return kErrFailed;
    std::ranges::copy(files, numbers.begin());
    return kOk;
  });
}

}  // namespace Zemba
