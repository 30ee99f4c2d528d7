// This process's record of one token.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/critical_section.h"
#include "common/secret.h"
#include "device/shared_memory.h"
#include "driver/token_driver.h"

namespace Zemba {

// Operations name their device by an `id` whose low half is the device id; these are its options.
inline constexpr uint32_t kDeviceIdMask = 0xFFFF;
inline constexpr uint32_t kSkipLoginCheck = 0x100000;
inline constexpr uint32_t kSkipSelection = 0x20000000;
inline constexpr uint32_t kRereadTokenInfo = 0x40000000;

inline constexpr uint32_t kAdminLogin = 0x10000;
inline constexpr uint32_t kUserLogin = 0x20000;

// Other processes log in and out of the token too, so each operation gives it the PIN again.
struct LoginCache {
  uint32_t flags = 0;  // kAdminLogin or kUserLogin
  SecretBytes pin;     // as it was sent
  bool scrambled = false;
  SecretArray<sizeof(PinScrambleKey)> wrapped_scramble_key;
};

struct KnownDirectory {
  uint32_t content_stamp = 0;
  ByteVector start;
};

// A file's chain as this process last walked or wrote it, with the entry that led to it and the
// file's stamp in the shared area then. It tells of the token only while both stand as they were:
// another process may have moved the chain and brought it back under the very same entry.
struct KnownChain {
  FileEntry entry{};
  uint32_t stamp = 0;
  BlockList blocks;
  // The context's count of key agreements when this process last read the file's bytes from the
  // token or wrote them there; nothing if it has not since it learned the chain.
  std::optional<uint32_t> bytes_seen_at;
};

// But for `flags` and the login, what changes here is guarded by the mutex of `shared`.
struct CTokenDevice {
  static constexpr uint32_t kRemoved = 0x80000000;
  static constexpr uint32_t kUnseen = 0x40000000;
  static constexpr uint32_t kPublicObjectsLoaded = 0x200000;
  static constexpr uint32_t kPrivateObjectsLoaded = 0x100000;
  static constexpr uint32_t kObjectsLoaded = kPublicObjectsLoaded | kPrivateObjectsLoaded;

  static constexpr uint32_t LoadedFlags(uint32_t classes) {
    return ((classes & kPrivateFile) != 0 ? kPrivateObjectsLoaded : 0) |
           ((classes & kPublicFile) != 0 ? kPublicObjectsLoaded : 0);
  }

  CTokenDevice(std::string device_name, const TokenDriverFunctionList* module);
  ~CTokenDevice();

  bool IsRemoved() const { return (flags & kRemoved) != 0; }
  DeviceSharedArea& Area() const { return shared.DeviceArea(); }
  TokenInfo& Info() const { return Area().info; }

  static bool IsAcceptedModel(const ModelNumber& model);
  bool IsAcceptedModel() const;
  bool IsSecondModel() const;
  // Such a token has a file store of fixed geometry, and cannot erase a key.
  bool HasFixedHardware() const;

  uint32_t Control(uint32_t code, void* io = nullptr) {
    return driver->Control(&context, code, io);
  }
  void AttachArea();

  // The classes of files whose objects this process has loaded since the token last changed.
  uint32_t LoadedClasses() const;
  void MarkLoaded(uint32_t classes);
  // For a writer that has made its change in the cache too. Any other change outweighs this.
  void KeepLoaded(uint32_t classes) { flags |= LoadedFlags(classes); }

  // A program that knows only the base format of the area moves the content stamp without the
  // records that go with it, or zeroes them with its reset: then what any process knew of the
  // chains may be wrong, and goes. Every file's stamp takes the content stamp, under which no chain
  // was learned, and the records account for it again. Runs at each hold, before anything known.
  void ForgetUnrecordedChanges();

  // To be called before the token's files or keys are touched: every process, this one too, then
  // reloads its objects, even if this one dies half-way.
  void AnnounceChange();
  // The same before the chains of these files are written, rewritten or freed. Their stamps then
  // take the area's newest, which no earlier change of them had.
  void AnnounceChange(std::span<const uint32_t> changed_chains);

  // Over a pipe, nothing tells that the token was away. But a directory that has changed without
  // the content stamp is another token's, or was written on another machine, and the file and key
  // numbers that we know would hit others. `start` is as much of it as was read or written.
  // The area keeps the latest of these records for every process.
  void RememberDirectory(Bytes start);
  bool IsStrangeDirectory(Bytes start) const;
  // What the area records of the directory, if that stands under the content stamp.
  std::optional<ByteVector> RecordedDirectory() const;

  // Until the transport is opened again, nothing tells whether the token stayed in its port, or was
  // written on another computer meanwhile, so what this process knew of its chains goes. The key
  // stays: another token refuses to agree under it, and the channel then reads the new one.
  uint32_t CloseTransport();
  // At the end of a call that no device handle of this process holds the token for: a host may free
  // the library next, and nothing can be closed under the loader lock. What this process knew of
  // the token stands if the token answers the next selection under the key agreed before: one that
  // lost its power lost that key, and no other token was told it.
  uint32_t CloseUntilNextCall();
  // For a token that has gone, or may have been exchanged for another under the same name. What
  // this process knew of its chains goes too: another token's entries may look the same.
  void ForgetToken();
  // The same for a token that has been found to be another one, to which the transport stays open.
  void TakeForAnotherToken();

  // This process's login. A logout must not wait for the token, which another process may hold
  // for long, so the login has a lock of its own, which no one holds across a command.

  // A copy, and in `ended` the number of times that the login was ended so far.
  LoginCache Login(uint32_t* ended = nullptr) const;
  bool IsLoggedIn(uint32_t login) const;
  // Wipes it at once.
  void EndLogin();
  // Keeps `login` in its place, unless it has been ended since Login() gave `ended`.
  void KeepLogin(LoginCache login, uint32_t ended);

  std::atomic<uint32_t> flags = 0;
  uint32_t content_stamp = 0;   // the area's, as this process last knew it
  uint32_t security_stamp = 0;  // the area's at this process's last login
  // The context's count of agreements when this process last learnt, or had no need to ask,
  // whether the token still holds the user's login.
  uint32_t agreements_checked = 0;
  // The area's agreement stamp as this process last set it, 0 if it has not under this area, and
  // the context's count of agreements then.
  uint32_t agreement_stamp = 0;
  uint32_t agreements_recorded = 0;
  KnownDirectory known_directory;
  // Whether this process has read, since it attached the area or last lost sight of the token, the
  // token that the area describes.
  bool token_confirmed = false;
  // Set by CloseUntilNextCall(), for the preparation that opens the transport again.
  bool closed_until_next_call = false;
  // Set for a token that went while another thread or process held it: the holder is not waited
  // for, and the token is forgotten when this process next holds it.
  std::atomic<bool> forget_when_held = false;
  // The device handles that this process's hosts hold. The last to go closes the transport, and
  // while there are none, the last guard of each call does. Counted up under the mutex.
  std::atomic<uint32_t> host_handles = 0;
  // The guards that the thread which holds the mutex has on the device.
  uint32_t guards = 0;
  // For file numbers 1 to kMaxFiles. A reset of the area for a token that may have changed gives
  // every file a new stamp, and what every process knew of the chains goes: the emptied cache makes
  // them read the chains again.
  std::array<KnownChain, kMaxFiles> known_chains;
  uint32_t id = 0;
  std::string name;
  TokenDeviceContext context{};
  const TokenDriverFunctionList* driver;
  CSharedMemory shared;

 private:
  mutable CCriticalSection login_lock_;
  LoginCache login_;
  uint32_t logins_ended_ = 0;
};

using DevicePtr = std::shared_ptr<CTokenDevice>;

}  // namespace Zemba
