// What sets the kinds of simulated token apart.
#pragma once

#include <cstdint>
#include <string_view>

#include "sim/token/token_state.h"

namespace sim::card {

enum FileId : uint16_t {
  kFeaturesFile = 0xA310,
  kSettingsFile = 0xA311,
  kDirectoryFile = 0xA312,
  kPrivateBlockFile = 0xA313,
  kPublicBlockFile = 0xA314,
  kRootFile = 0xDF20,
};

inline constexpr uint8_t kKeyCount = 8;
inline constexpr std::string_view kFactoryUserPin = "123456";

struct Profile {
  std::string_view name;
  std::string_view model;
  std::string_view hardware_code;
  uint32_t public_capacity;
  uint32_t private_capacity;
  uint16_t block_limit;  // of SM2 commands; 0 if the token does not tell
  bool guards_initialisation;
  bool pins_as_digests;
  bool holds_back_data;  // for GET RESPONSE
  bool has_pad;
};

// Null if there is none.
const Profile* FindProfile(std::string_view name);

// Overwrites the bytes of `record` from `offset` on.
void Put(Buffer& record, size_t offset, View bytes);

}  // namespace sim::card
