// The state as text: a heading, then one line for each part, with a name and hexadecimal bytes.
#include "sim/token/token_state.h"

#include <charconv>
#include <sstream>

#include "sim/token/key_pair.h"
#include "sim/token/profile.h"

namespace sim {
namespace {

using namespace card;

constexpr std::string_view kHeading = "simulated-token-1";
constexpr std::string_view kEnd = "end";  // so that a file that was cut short is noticed

std::string Line(std::string_view name, View bytes) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string line = std::string(name) + " =";
  for (const uint8_t byte : bytes) line += {kDigits[byte >> 4], kDigits[byte & 0x0F]};
  return line + '\n';
}

Buffer ParseValue(std::string_view text) {
  Require(text.starts_with('=') && text.size() % 2 == 1, kWrongData);
  Buffer bytes(text.size() / 2);
  const char* digits = text.data() + 1;
  for (uint8_t& byte : bytes) {
    Require(std::from_chars(digits, digits + 2, byte, 16).ptr == digits + 2, kWrongData);
    digits += 2;
  }
  return bytes;
}

Buffer CredentialBytes(const Credential& credential) {
  return Concat({Buffer{credential.tries_left}, credential.secret});
}

Credential ParseCredential(View value) {
  const uint8_t tries_left = TakeByte(value);
  return {Copy(value), tries_left};
}

void SetPart(TokenState& state, std::string_view name, View value) {
  if (name == "profile") {
    state.profile.assign(value.begin(), value.end());
  } else if (name == "serial") {
    state.serial.assign(value.begin(), value.end());
  } else if (name == "user-pin") {
    state.user_pin = ParseCredential(value);
  } else if (name == "admin-key") {
    state.admin_key = ParseCredential(value);
  } else if (name == "device-mode") {
    state.device_mode = TakeByte(value);
  } else if (name == "device-key") {
    state.device_key = Copy(value);
  } else if (name == "key") {
    const uint8_t number = TakeByte(value);
    state.keys[number] = Copy(value);
  } else {
    Require(name == "file", kWrongData);
    const uint16_t id = TakeBe16(value);
    state.files[id] = Copy(value);
  }
}

}  // namespace

std::string Serialize(const TokenState& state) {
  std::string text = std::string(kHeading) + '\n';
  text += Line("profile", Ascii(state.profile));
  text += Line("serial", Ascii(state.serial));
  text += Line("user-pin", CredentialBytes(state.user_pin));
  text += Line("admin-key", CredentialBytes(state.admin_key));
  text += Line("device-mode", Buffer{state.device_mode});
  text += Line("device-key", state.device_key);
  for (const auto& [number, key] : state.keys) text += Line("key", Concat({Buffer{number}, key}));
  for (const auto& [id, file] : state.files) text += Line("file", Concat({Be16(id), file}));
  return text.append(kEnd) + '\n';
}

std::optional<TokenState> ParseTokenState(std::string_view text) try {
  std::istringstream words{std::string(text)};
  std::string name;
  std::string value;
  Require(words >> name && name == kHeading, kWrongData);

  TokenState state;
  while (words >> name && name != kEnd && words >> value) SetPart(state, name, ParseValue(value));
  Require(name == kEnd && FindProfile(state.profile) != nullptr, kWrongData);
  Require(KeyPair::Parse(state.device_key).HasPrivatePart(), kWrongData);
  return state;
} catch (const Refusal&) {
  return std::nullopt;
}

}  // namespace sim
