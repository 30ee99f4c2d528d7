// The files of a token, by device id. What touches a private file first confirms the user's login.
//
// New data goes into free blocks and takes effect with one write of the directory, so a token that
// is unplugged holds either all of a change or none of it. Dev_WriteFile has the one exception.
// A block is free when the bitmap says so and no chain uses it: another writer, or a process that
// knew less, may have cleared the bit of a block in use, or given it to a second chain. A change
// reads the whole directory and walks the chains of the classes that it touches that this process
// does not know, whatever the shared cache holds of their files. A block in use is then neither
// handed out nor freed, and the change's write of the directory sets its bit again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "common/secret.h"
#include "device/file_directory.h"

namespace Zemba {

// `classes` is kPrivateFile or kPublicFile (0 means that too), and in a mask may be both. A file
// whose entry has kPrivateFile is private, whatever other bits it has.
inline constexpr uint32_t kMarkLoaded = 0x10000;    // for Dev_ReadFiles: the objects are now cached
inline constexpr uint32_t kReleaseClaim = 0x10000;  // for Dev_DeleteFile

// For Dev_ReadFile: the directory itself.
inline constexpr uint32_t kDirectoryFileNumber = 187245;

// What precedes each file's data in the output of Dev_ReadFiles.
struct FileRecord {
  uint16_t file_number;
  uint16_t flags;  // the entry's, and kDamagedChain
  uint32_t length;
};
static_assert(sizeof(FileRecord) == 8);

// The file's chain is damaged, and the record holds only what it gave before the damage.
inline constexpr uint16_t kDamagedChain = 0x100;

struct NewFile {
  uint32_t classes;
  Bytes data;
  uint32_t number = 0;  // 0 takes the next free one, and is replaced by it
};

// Key numbers are claimed and released as KeyNumberBits.
struct FileChange {
  std::vector<uint32_t> remove;
  uint16_t release_keys = 0;
  std::vector<NewFile> create;
  uint16_t claim_keys = 0;
};

uint32_t Dev_ChangeFiles(uint32_t id, FileChange& change);

uint32_t Dev_CreateFile(uint32_t id, uint32_t classes, uint32_t* file_number, Bytes data,
                        uint16_t claim_keys);

// `classes` 0 keeps the file's class. If the old and the new data do not both fit on the token,
// but the new would alone, the file leaves the directory while it takes the old blocks: then an
// interruption costs the file, which is never found with bytes of both.
uint32_t Dev_WriteFile(uint32_t id, uint32_t classes, uint32_t file_number, Bytes data);

// Makes a file's new data from what it holds now. `stored` is the data as read from the token in
// this same hold, or null where this process has itself read or written it there since the token
// last left its sight: the caller's own copy is then the token's. Nothing from `edit` refuses the
// change. Refused, or gone, the file is taken for one that the caller does not know as it is: the
// objects are loaded again at the next call.
using FileEdit = std::function<std::optional<SecretBytes>(const SecretBytes* stored)>;
uint32_t Dev_EditFile(uint32_t id, uint32_t classes, uint32_t file_number, const FileEdit& edit);

// File number 0 only releases the claim. A file whose chain is damaged goes too, with those of
// its blocks that no other file reaches.
uint32_t Dev_DeleteFile(uint32_t id, uint32_t flags, uint32_t file_number, uint16_t claim_keys);

// With a null output these only tell the size. One that is too small gives kErrFailed and the size.
// A damaged file hides no other from Dev_ReadFiles: its record says kDamagedChain.
uint32_t Dev_ReadFiles(uint32_t id, uint32_t classes, MutableBytes out, uint32_t* total);
uint32_t Dev_ReadFile(uint32_t id, uint32_t classes, uint32_t file_number, MutableBytes out,
                      uint32_t* length);
uint32_t Dev_ListFiles(uint32_t id, uint32_t classes, std::span<uint32_t> numbers, uint32_t* count);

}  // namespace Zemba
