// The file store on a token: a directory, and for each file a chain of blocks.
//
// All of this runs under the caller's guard, on the caller's copy of the directory. A directory or
// chain that contradicts itself gives kErrInconsistent.
#pragma once

#include <cstdint>
#include <span>

#include "common/bytes.h"
#include "device/file_directory.h"
#include "device/known_chains.h"
#include "device/token_device.h"

namespace Zemba {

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

// The bitmap can promise more blocks than the token's block file holds: kErrNoRoom if it does.
uint32_t FileStore_CheckBlocksExist(CTokenDevice& device, uint32_t flags, const BlockList& blocks,
                                    const FileDirectory& directory);

// A sound chain has the blocks that the entry's length needs and no more: one that ends early,
// or whose last block links on, is damaged.
uint32_t FileStore_ListChain(CTokenDevice& device, uint32_t file_number, BlockList& blocks,
                             const FileDirectory& directory);
// A chain that is damaged gives kErrInconsistent, and `intact` the bytes that it gave before the
// damage. A chain read from the token is remembered (see known_chains.h). Another writer may have
// cleared the bits of blocks that a chain uses: the file's image then stays out of the shared
// cache, so that every other process reads the chain from the token and learns them too. Only a
// sound chain whose blocks are all marked leaves an image there.
uint32_t FileStore_ReadChain(CTokenDevice& device, uint32_t file_number, MutableBytes out,
                             const FileDirectory& directory, size_t* intact = nullptr);
// The same from the token, whatever the shared cache holds, and the chain that it took.
uint32_t FileStore_ReadChainFromToken(CTokenDevice& device, uint32_t file_number, MutableBytes out,
                                      const FileDirectory& directory, BlockList& chain);

// Before a change gives or frees blocks of these classes: learns every chain of theirs that this
// process does not know, but those of the `skipped` files, which the change walks itself. It reads
// only the links that lead on to a further block of the file, and selects a block file only for
// them. A damaged chain holds the blocks that it gave before the damage.
uint32_t FileStore_LearnChains(CTokenDevice& device, uint32_t classes,
                               std::span<const uint32_t> skipped, const FileDirectory& directory);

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
