// What this process knows of the chains of a token's files, and how long that stands.
//
// A chain is known from a walk of it on the token, or from a write of it there. An image in the
// shared cache tells a file's bytes, never its chain. What is known stands while the file's entry
// and its stamp in the shared area are as they were: another process may have moved the chain and
// brought it back under the very same entry, but it gave the file a new stamp first. A program
// that keeps no such stamps is caught by the area's records
// (CTokenDevice::ForgetUnrecordedChanges).
#pragma once

#include <cstdint>
#include <span>

#include "device/file_directory.h"
#include "device/token_device.h"

namespace Zemba {

// Whether what this process knows of the file's chain stands for the entry in `directory`.
bool FileStore_KnowsChain(const CTokenDevice& device, uint32_t file_number,
                          const FileDirectory& directory);

// `bytes_seen` tells whether the walk or write gave this process the file's bytes as the token
// holds them.
void FileStore_RememberChain(CTokenDevice& device, uint32_t file_number, const FileEntry& entry,
                             BlockList chain, bool bytes_seen);
void FileStore_ForgetChain(CTokenDevice& device, uint32_t file_number);

// After a read of the directory: forgets the chains that have changed since they were learned.
// The stamps tell of every file, whether its entry was among the `entries_read` or not.
void FileStore_ForgetChangedChains(CTokenDevice& device, uint32_t entries_read,
                                   const FileDirectory& directory);

// Whether the token holds the bytes of the file that this process last read from it or wrote: no
// process here has changed the file since, and the token has not left this process's sight. A
// token that has been unplugged has forgotten the key that this process last agreed with it, and
// another computer can change it only then. The bytes that a write keeps must otherwise be read
// again, for no image here tells of such a change.
bool FileStore_HasSeenBytes(const CTokenDevice& device, uint32_t file_number,
                            const FileDirectory& directory);

// The blocks that a change of the directory must leave in use, whatever its bitmap says: those of
// the known chains, but for the files that the change removes. Another writer, or a process that
// had not read them, may have cleared their bits, or given a block of one to a second chain. The
// caller has read the whole directory, and made sure that every chain of the classes that the
// change touches is known (FileStore_LearnChains).
class KeptBlocks {
 public:
  KeptBlocks(const CTokenDevice& device, std::span<const uint32_t> removed,
             const FileDirectory& directory);

  // Marks them in use, so that no new chain takes them.
  void Hold(FileDirectory& directory) const;
  // Marks a removed file's chain in use until Release.
  void Free(uint32_t flags, const BlockList& chain, FileDirectory& directory);
  // Makes the bitmap that the directory is to be written with: the one that was read, without the
  // removed chains' blocks that no kept chain reaches, with the new chains' and the kept ones.
  void Release(FileDirectory& directory) const;

 private:
  BlockBitmap read_;
  BlockBitmap kept_{};
  BlockBitmap removed_{};
};

}  // namespace Zemba
