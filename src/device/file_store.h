// The file store on a token: a directory, and for each file a chain of blocks.
//
// All of this runs under the caller's guard, on the caller's copy of the directory. A directory or
// chain that contradicts itself gives kErrInconsistent.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "device/file_directory.h"
#include "device/token_device.h"

namespace Zemba {

// Lists of blocks, each with the flags of its class.
using ChainBlocks = std::vector<std::pair<uint32_t, BlockList>>;

// A flag of FileStore_MarkBlocks, beside the class.
inline constexpr uint32_t kMarkFree = 0x80000000;

// Both move the header and the first `entry_count` entries, in one command. A token that has no
// directory yet is given one. One that turns out to have been exchanged is forgotten, and the read
// fails.
uint32_t FileStore_ReadDirectory(CTokenDevice& device, uint32_t entry_count,
                                 FileDirectory& directory);
uint32_t FileStore_WriteDirectory(CTokenDevice& device, uint32_t entry_count,
                                  const FileDirectory& directory);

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
// damage. Another writer may have cleared the bits of blocks that a chain uses: this process then
// remembers them with the entry, and the file's image stays out of the shared cache, so that every
// other process reads the chain from the token and learns them too. Only a sound chain whose blocks
// are all marked leaves an image there.
uint32_t FileStore_ReadChain(CTokenDevice& device, uint32_t file_number, MutableBytes out,
                             const FileDirectory& directory, size_t* intact = nullptr);

// Marks in use the blocks remembered by FileStore_ReadChain whose bits are still clear, for the
// entries that stand as they were read (an entry beyond the first `entry_count`, which the caller
// has not read, counts as standing), and returns them. The token's bitmap stays as it is: the
// caller clears them again before it writes the directory.
ChainBlocks FileStore_HoldUnmarkedBlocks(const CTokenDevice& device, uint32_t entry_count,
                                         FileDirectory& directory);
// For a file whose chain the directory on the token no longer holds.
void FileStore_ForgetUnmarkedBlocks(CTokenDevice& device, uint32_t file_number);

// For a chain that FileStore_ListChain refuses: the blocks that it reaches and that no other chain
// of its class reaches. What it shares with another file stays that file's, and what it has lost
// the way to stays in use: nothing is freed on a guess.
uint32_t FileStore_ListDamagedChain(CTokenDevice& device, uint32_t file_number, BlockList& blocks,
                                    const FileDirectory& directory);

// Writes into the entry's chain, or into a new one if it has none. The file's image leaves the
// shared cache: the new one belongs there only once the directory has been written.
uint32_t FileStore_WriteChain(CTokenDevice& device, uint32_t file_number, Bytes data,
                              FileDirectory& directory);

// Frees the blocks. The entry is the caller's to clear.
uint32_t FileStore_FreeChain(CTokenDevice& device, uint32_t file_number, FileDirectory& directory);

}  // namespace Zemba
