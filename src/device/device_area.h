// What all processes share about one token. Any local user can read and write it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/file_directory.h"
#include "driver/token_info.h"

namespace Zemba {

// Images of public files, packed in the order in which they were stored.
struct FileCache {
  uint16_t used;
  std::array<uint16_t, kMaxFiles> offsets;
  uint16_t unused;
  std::array<uint16_t, kMaxFiles> lengths;  // 0: no image
  std::array<uint8_t, 65348> images;
};
static_assert(offsetof(FileCache, lengths) == 96 && offsetof(FileCache, images) == 188);

// As much of the directory as was read or written, from its start.
struct DirectoryRecord {
  uint32_t content_stamp;  // 0: nothing recorded
  uint16_t length;
  uint16_t unused;
  std::array<uint8_t, sizeof(FileDirectory)> start;
};
static_assert(sizeof(DirectoryRecord) == 236);

struct LoginHolder {
  uint32_t process_id;  // 0: a free slot
  uint32_t security_stamp;
};
static_assert(sizeof(LoginHolder) == 8);

inline constexpr size_t kMaxLoginHolders = 16;

struct DeviceSharedArea {
  uint32_t reserved1;
  uint32_t opened_stamp;
  uint32_t content_stamp;   // moves when the token's files or keys change
  uint32_t security_stamp;  // moves when a PIN fails or changes, which ends every login
  uint8_t reserved2[64];
  TokenInfo info;
  // The content stamp as each file's chain last changed: a chain that has changed may have come
  // back under the very entry that it had.
  std::array<uint32_t, kMaxFiles> file_stamps;
  // The entry of each file under which its image in `cache` was stored. Another computer may have
  // rewritten the file at the same length, which only its entry tells.
  std::array<FileEntry, kMaxFiles> image_entries;
  // The security stamp under which a process last logged in as the user, as a build that knows no
  // holders below records each of its logins; here, only a login that finds every slot taken. While
  // the two are equal, a token that holds no login has lost one, which nothing else tells.
  uint32_t user_login_stamp;
  // Set by the process that made the token's latest key agreement here, to a value that no earlier
  // one gave. A process whose key the token dropped while this is still its own was not replaced by
  // another: the token lost its power, and may have been written on another computer meanwhile.
  uint32_t agreement_stamp;
  // The content stamp that the records above account for: every process here that moves the
  // content stamp sets this to it too. A program that knows only the base format moves the content
  // stamp alone, and its reset zeroes these records: a change that they cannot explain.
  uint32_t records_stamp;
  // What a process here last read or wrote of the token's directory, under the content stamp then.
  DirectoryRecord directory_record;
  // The processes that hold the user's login, each with the security stamp of its login. A slot
  // counts while that stamp is the area's and its process runs: a killed one cannot give it up.
  std::array<LoginHolder, kMaxLoginHolders> login_holders;
  uint8_t reserved3[112];
  FileCache cache;
};
static_assert(offsetof(DeviceSharedArea, info) == 80);
static_assert(offsetof(DeviceSharedArea, file_stamps) == 476);
static_assert(offsetof(DeviceSharedArea, image_entries) == 660);
static_assert(offsetof(DeviceSharedArea, user_login_stamp) == 844);
static_assert(offsetof(DeviceSharedArea, agreement_stamp) == 848);
static_assert(offsetof(DeviceSharedArea, records_stamp) == 852);
static_assert(offsetof(DeviceSharedArea, directory_record) == 856);
static_assert(offsetof(DeviceSharedArea, login_holders) == 1092);
static_assert(offsetof(DeviceSharedArea, cache) == 1332);
static_assert(sizeof(DeviceSharedArea) == 66868);

// Stamps are only ever compared for equality, here and by a program of the base format. None has
// a low half of 0, so none is 0, which is how a process's copies start.
constexpr uint32_t MakeOwnerStamp(uint32_t process_id) { return (process_id << 16) + 1; }

// Through all the others before one comes back, since a process may keep a copy for as long as it
// runs: a login that a PIN change ended would be valid again under the stamp that it had.
constexpr uint32_t NextStamp(uint32_t stamp) {
  const uint32_t next = stamp + 1;
  return (next & 0xFFFF) == 0 ? next + 1 : next;
}

constexpr void AdvanceStamp(uint32_t* stamp) { *stamp = NextStamp(*stamp); }

}  // namespace Zemba
