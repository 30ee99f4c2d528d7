// What a simulated token keeps while it is unplugged.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Buffer = std::vector<uint8_t>;
using View = std::span<const uint8_t>;

struct Credential {
  static constexpr uint8_t kMaxTries = 6;

  Buffer secret;
  uint8_t tries_left = kMaxTries;

  bool operator==(const Credential&) const = default;
};

struct TokenState {
  std::string profile;
  std::map<uint16_t, Buffer> files;  // by file identifier
  std::map<uint8_t, Buffer> keys;    // the key pairs, by key number
  Buffer device_key;
  std::string serial;
  Credential user_pin;   // as it arrives: the PIN, or its digest
  Credential admin_key;  // the administrator's PIN as a triple-DES key
  uint8_t device_mode = 0;

  bool operator==(const TokenState&) const = default;
};

// "default", "md5", "fixed" and "pinpad".
std::vector<std::string_view> ProfileNames();

// A token as it leaves the factory, or nothing if there is no such profile. Tokens of different
// `index` differ in serial number and device key.
std::optional<TokenState> NewTokenState(std::string_view profile, int index);

std::string Serialize(const TokenState& state);
std::optional<TokenState> ParseTokenState(std::string_view text);

}  // namespace sim
