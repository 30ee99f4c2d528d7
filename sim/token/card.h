// A token under power, and the commands that it knows.
#pragma once

#include <functional>
#include <optional>

#include "sim/token/apdu.h"
#include "sim/token/key_pair.h"
#include "sim/token/profile.h"

namespace sim::card {

inline constexpr uint8_t kDeviceKeyNumber = 0x1B;

struct Channel {
  uint8_t number;
  Buffer key;
};

// What a key is selected for: P1 and P2 of the selecting command.
enum KeyUse : uint16_t {
  kDecipher = 0x41B8,
  kSign = 0x41B6,
  kSignConfirmed = 0x41E6,
  kRewrap = 0x41E8,
  kEncipher = 0x81B8,
  kVerify = 0x81B6,
};

// A key that has been selected for one operation.
struct Selection {
  KeyUse use;
  KeyPair key;
  uint8_t hash_byte;
  Buffer data;
  std::optional<Buffer> chain;  // the blocks so far
  Buffer one_time_key;
  bool confirmed;
};

// A PIN that is being typed on the pad.
struct PadEntry {
  uint8_t mode;
  std::optional<Buffer> typed;
};

// A command that waits for the user to confirm it on the pad.
struct PadWait {
  Buffer command;
  std::function<void()> when_confirmed;
  int polls = 0;
  Status outcome = kPadWaiting;
};

struct Card {
  TokenState state;
  const Profile& profile;

  // The rest is lost with the power.
  std::optional<Channel> channel;
  std::optional<uint16_t> current_file;
  Buffer challenge;
  bool user_logged_in;
  bool may_initialise;
  bool display_on;
  std::optional<Selection> selection;
  std::optional<PadEntry> entry;
  std::optional<PadWait> wait;

  void RequireLogin() const { Require(user_logged_in, kNotAuthorised); }
};

using Handler = Reply(Card& card, const Command& command);

// commands.cpp
Reply Execute(Card& card, View bytes);

// channel.cpp
Handler AgreeOnKey;
bool IsEnvelope(View bytes);
Buffer OpenEnvelope(const Channel& channel, View bytes);
Buffer Seal(const Channel& channel, View bytes);
Buffer UnwrapForDevice(const Card& card, View block);

// device.cpp
Handler GetDeviceInformation, SetDeviceMode, SetDisplayMode, Echo, GetChallenge;

// files.cpp
Handler SelectFile, ReadBinary, UpdateBinary;

// pins.cpp
Handler GetUserPinInfo, GetAdminPinInfo, AuthenticateAdmin, AuthenticateInitialiser, ChangeAdminKey,
    VerifyWrappedPin, ChangeWrappedPin, VerifyTypedPin, ChangeTypedPin, UnblockPin, Initialise;

// pad.cpp
Handler BeginEntry, PressEntryKey, EndEntry, PollPad, PressConfirmationKey, RefreshDisplay, EndWait;
enum EntryMode : uint8_t { kCurrentPin, kNewPin, kBothPins };
Buffer TakeTypedPin(Card& card, EntryMode mode);

// Runs `action` at once on a token without a pad, else when the user has confirmed.
Reply OnceConfirmed(Card& card, const Command& command, std::function<void()> action);

// keys.cpp
Handler GenerateKey, ImportKey, ReadPublicPart, EraseKey;
KeyPair StoredKey(const Card& card, uint8_t number);

// operations.cpp
Handler SelectKey, Sign, SignConfirmed, Decipher, Encipher, Rewrap, SetExpectedValue, Verify,
    ChainBlock, SymmetricCipher;

}  // namespace sim::card
