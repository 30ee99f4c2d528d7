// What the library knows about a token. The record lies in memory that all processes share, so its
// offsets are binding and nothing in it can be trusted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Zemba {

// The token's elementary files.
inline constexpr uint32_t kCurrentFile = 0;  // to read or write; to select, it is kDirectoryFile
inline constexpr uint32_t kFeaturesFile = 0xA310;
inline constexpr uint32_t kSettingsFile = 0xA311;
inline constexpr uint32_t kDirectoryFile = 0xA312;
inline constexpr uint32_t kPrivateBlockFile = 0xA313;
inline constexpr uint32_t kPublicBlockFile = 0xA314;
inline constexpr uint32_t kResetAndSelectRoot = 0xDDFF;  // resets the transport, selects 0xDF20

// TokenFeatures::flags
inline constexpr uint32_t kFeaturePinpad = 0x2;
inline constexpr uint32_t kFeatureInitNeedsAuthentication = 0x800;
inline constexpr uint32_t kFeatureSeparateInitKey = 0x1000;  // key 1, not the administrator's
inline constexpr uint32_t kFeatureUserPinDigest = 0x2000;
inline constexpr uint32_t kFeatureAdminPinDigest = 0x4000;

// TokenSettings::flags
inline constexpr uint32_t kSettingDefaultUserPin = 0x80000;

using TokenLabel = std::array<char, 32>;
using SerialNumber = std::array<char, 16>;
using ModelNumber = std::array<char, 4>;

#pragma pack(push, 1)

// The token's reply to the device-information command.
struct DeviceInformation {
  uint16_t size;
  uint16_t product_word;
  std::array<char, 4> hardware_code;
  uint8_t reserved1[28];
  SerialNumber alternate_serial;
  SerialNumber serial;
  uint8_t reserved2[12];
  uint8_t mode;
  uint8_t mode_flags;
  uint8_t reserved3[46];
};

// The image of kFeaturesFile.
struct TokenFeatures {
  uint16_t size;
  uint16_t version;
  ModelNumber model;
  uint8_t key_count;
  uint8_t reserved1;
  uint32_t flags;
  char model_type;
  uint8_t reserved2[3];
};

struct BlockFileSpace {
  uint32_t capacity;
  uint32_t free;  // only in the copy that Dev_GetTokenInfo hands out
};

// The image of kSettingsFile.
struct TokenSettings {
  uint16_t size;
  uint8_t reserved1[2];
  TokenLabel label;
  uint8_t reserved2[48];
  SerialNumber shown_serial;  // padded with spaces; only in memory
  uint32_t flags;
  uint8_t reserved3[16];
  uint32_t virtual_pad_first;
  uint32_t virtual_pad_second;
  BlockFileSpace public_space;
  BlockFileSpace private_space;
  std::array<uint8_t, 2> hardware_version;
  std::array<uint8_t, 2> firmware_version;
  uint8_t reserved4[16];
  uint32_t first_option;
  uint32_t pin_entry_mode;
  uint32_t second_option;
  uint8_t reserved5[2];
  uint16_t display_mode;  // only in memory
  uint8_t reserved6[4];
};

struct PinInfo {
  uint8_t reserved;
  uint8_t max_tries;
  uint8_t tries_left;
  uint8_t flags;
};

struct TokenInfo {
  uint32_t size;  // 0 until the record has been read
  DeviceInformation device;
  TokenFeatures features;
  uint8_t reserved1[14];
  TokenSettings settings;
  uint8_t reserved2[40];
  PinInfo user_pin;
  PinInfo admin_pin;
};

// What kControlUserPinInfo answers.
struct UserPinStatus {
  static constexpr uint32_t kLoggedIn = 0x1;

  PinInfo pin;
  uint32_t state;
  uint8_t reserved[8];
};

#pragma pack(pop)

static_assert(sizeof(TokenInfo) == 396);
static_assert(offsetof(TokenInfo, device.hardware_code) == 8);
static_assert(offsetof(TokenInfo, device.alternate_serial) == 40);
static_assert(offsetof(TokenInfo, device.serial) == 56);
static_assert(offsetof(TokenInfo, device.mode) == 84);
static_assert(offsetof(TokenInfo, features) == 132 && sizeof(TokenFeatures) == 18);
static_assert(offsetof(TokenInfo, features.model) == 136);
static_assert(offsetof(TokenInfo, features.flags) == 142);
static_assert(offsetof(TokenInfo, settings) == 164 && sizeof(TokenSettings) == 184);
static_assert(offsetof(TokenInfo, settings.shown_serial) == 248);
static_assert(offsetof(TokenInfo, settings.flags) == 264);
static_assert(offsetof(TokenInfo, settings.virtual_pad_first) == 284);
static_assert(offsetof(TokenInfo, settings.public_space) == 292);
static_assert(offsetof(TokenInfo, settings.hardware_version) == 308);
static_assert(offsetof(TokenInfo, settings.first_option) == 328);
static_assert(offsetof(TokenInfo, settings.display_mode) == 342);
static_assert(offsetof(TokenInfo, user_pin) == 388);
static_assert(sizeof(UserPinStatus) == 16);

}  // namespace Zemba
