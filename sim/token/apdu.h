// Commands and replies (ISO 7816-4), and how the token says no.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "sim/token/token_state.h"

namespace sim::card {

enum Status : uint16_t {
  kSuccess = 0x9000,
  kPadWaiting = 0x9001,
  kPadConfirmed = 0x900A,
  kPadCancelled = 0x900C,
  kPadTimedOut = 0x900F,
  kEntryFinished = 0x90F0,
  kEntryCancelled = 0x90F1,
  kRecovered = 0x9302,
  kMoreData = 0x6100,  // plus the length
  kNotVerified = 0x6300,
  kWrongPin = 0x63C0,  // plus the tries that are left
  kWrongLength = 0x6700,
  kPadRefused = 0x6931,
  kNotAuthorised = 0x6982,
  kBlocked = 0x6983,
  kOutOfSequence = 0x6985,
  kNoCurrentFile = 0x6986,
  kBadCryptogram = 0x6988,
  kWrongData = 0x6A80,
  kNotSupported = 0x6A81,
  kFileNotFound = 0x6A82,
  kWrongParameters = 0x6A86,
  kKeyNotFound = 0x6A88,
  kOutsideFile = 0x6B00,
  kUnknownCommand = 0x6D00,
  kInternalError = 0x6F00,
};

// Ends a command with a status and no data.
struct Refusal : std::runtime_error {
  explicit Refusal(uint16_t why) : std::runtime_error("the simulated token failed"), status(why) {}
  uint16_t status;
};

inline void Require(bool condition, Status otherwise) {
  if (!condition) throw Refusal(otherwise);
}

struct Command {
  View bytes;       // all of it
  uint32_t header;  // class, instruction, P1, P2
  uint8_t p1;
  uint8_t p2;
  uint8_t expected;  // Le; 0 in a command with data
  View data;
};

// A header with Le, with a one-byte Lc and data, or with a three-byte Lc and data.
Command ParseCommand(View bytes);

struct Reply {
  Buffer data;
  uint16_t status = kSuccess;

  Buffer Bytes() const;
};

// Takes `size` bytes off the front of `rest`, or refuses the command.
View Take(View& rest, size_t size);
inline uint8_t TakeByte(View& rest) { return Take(rest, 1)[0]; }
uint16_t TakeBe16(View& rest);

inline Buffer Be16(size_t value) {
  return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

inline Buffer Copy(View bytes) { return {bytes.begin(), bytes.end()}; }
inline Buffer Ascii(std::string_view text) { return {text.begin(), text.end()}; }
inline bool Same(View a, View b) { return std::ranges::equal(a, b); }

Buffer Concat(std::initializer_list<View> pieces);

// As long as the shorter of the two.
Buffer Xor(View a, View b);

}  // namespace sim::card
