// The file store on a token: a directory, and for each file a chain of blocks.
//
// All of this runs under the caller's guard, on the caller's copy of the directory. A directory or
// chain that contradicts itself gives kErrInconsistent.
#pragma once

#include <cstdint>
#include <span>

#include "common/bytes.h"
#include "device/file_directory.h"
#include "device/token_device.h"

namespace Zemba {

// A flag of FileStore_MarkBlocks, beside the class.
inline constexpr uint32_t kMarkFree = 0x80000000;

// Both move the header and the first `entry_count` entries, in one command. A token that has no
// directory yet is given one. One that turns out to have been exchanged is forgotten, and the read
// fails. A write that frees the chains of files names them, for their stamps.
uint32_t FileStore_ReadDirectory(CTokenDevice& device, uint32_t entry_count,
                                 FileDirectory& directory);
uint32_t FileStore_WriteDirectory(CTokenDevice& device, uint32_t entry_count,
                                  const FileDirectory& directory,
                                  std::span<const uint32_t> freed_chains = {});

// Picks the lowest free blocks of the class, without marking them.
uint32_t FileStore_AllocateBlocks(uint32_t flags, size_t length, BlockList& blocks,
                                  const FileDirectory& directory);
void FileStore_MarkBlocks(uint32_t flags, const BlockList& blocks, FileDirectory& directory);

// The bitmap can promise more blocks than the token's block file holds: kErrNoRoom if it does.
uint32_t FileStore_CheckBlocksExist(CTokenDevice& device, uint32_t flags, const BlockList& blocks,
                                    const FileDirectory& directory);

// A sound chain has the blocks that the entry's length needs and no more: one that ends early,
// or whose last block links on, is damaged.
uint32_t FileStore_ListChain(CTokenDevice& device, uint32_t file_number, BlockList& blocks,
                             const FileDirectory& directory);
// A chain that is damaged gives kErrInconsistent, and `intact` the bytes that it gave before the
// damage. A chain read from the token is remembered (see KeptBlocks). Another writer may have
// cleared the bits of blocks that a chain uses: the file's image then stays out of the shared
// cache, so that every other process reads the chain from the token and learns them too. Only a
// sound chain whose blocks are all marked leaves an image there.
uint32_t FileStore_ReadChain(CTokenDevice& device, uint32_t file_number, MutableBytes out,
                             const FileDirectory& directory, size_t* intact = nullptr);
// The same from the token, whatever the shared cache holds, and the chain that it took.
uint32_t FileStore_ReadChainFromToken(CTokenDevice& device, uint32_t file_number, MutableBytes out,
                                      const FileDirectory& directory, BlockList& chain);

// What this process knows of a file's chain, from a walk or a write, and whether that gave it the
// file's bytes as the token holds them. FileStore_ReadDirectory forgets what another process has
// changed since, or what it finds another entry for.
void FileStore_RememberChain(CTokenDevice& device, uint32_t file_number, const FileEntry& entry,
                             BlockList chain, bool bytes_seen);
void FileStore_ForgetChain(CTokenDevice& device, uint32_t file_number);

// Whether the token holds the bytes of the file that this process last read from it or wrote: no
// process here has changed the file since, and the token has not left this process's sight. A
// token that has been unplugged has forgotten the key that this process last agreed with it, and
// another computer can change it only then. The bytes that a write keeps must otherwise be read
// again, for no image here tells of such a change.
bool FileStore_HasSeenBytes(const CTokenDevice& device, uint32_t file_number,
                            const FileDirectory& directory);

// The blocks that a change of the directory must leave in use, whatever its bitmap says: those of
// the chains that this process knows, but for the files that the change removes. Another writer,
// or a process that had not read them, may have cleared their bits, or given a block of one to a
// second chain. A chain whose entry the caller has read and found as it was stays marked. One
// beyond the entries read may have changed since: its blocks are neither handed out nor freed, but
// their bits stay as they were.
class KeptBlocks {
 public:
  KeptBlocks(const CTokenDevice& device, uint32_t entries_read, std::span<const uint32_t> removed,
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
  BlockBitmap standing_{};  // of entries as they were
  BlockBitmap unread_{};    // of entries beyond those read
  BlockBitmap removed_{};
};

// For a chain that FileStore_ListChain refuses: the blocks that it reaches and that no other chain
// of its class reaches. What it shares with another file stays that file's, and what it has lost
// the way to stays in use: nothing is freed on a guess.
uint32_t FileStore_ListDamagedChain(CTokenDevice& device, uint32_t file_number, BlockList& blocks,
                                    const FileDirectory& directory);

// Writes into the entry's chain, or into a new one if it has none, and gives the chain. The file's
// image leaves the shared cache: the new one belongs there only once the directory has been
// written.
uint32_t FileStore_WriteChain(CTokenDevice& device, uint32_t file_number, Bytes data,
                              FileDirectory& directory, BlockList* chain = nullptr);

}  // namespace Zemba
