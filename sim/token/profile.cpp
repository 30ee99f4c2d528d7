#include "sim/token/profile.h"

#include <mutex>

#include "sim/token/key_pair.h"
#include "sim/token/primitives.h"

namespace sim {
namespace card {
namespace {

constexpr Profile kProfiles[] = {
    {.name = "default",
     .model = "6147",
     .hardware_code = "SIM1",
     .public_capacity = 40000,
     .private_capacity = 20000,
     .block_limit = 256,
     .guards_initialisation = true},
    {.name = "md5",
     .model = "6105",
     .hardware_code = "SIM1",
     .public_capacity = 20000,
     .private_capacity = 8000,
     .block_limit = 128,
     .guards_initialisation = true,
     .pins_as_digests = true,
     .holds_back_data = true},
    {.name = "fixed",
     .model = "6147",
     .hardware_code = "K7RQ",
     .public_capacity = 192 * 128,
     .private_capacity = 64 * 128},
    {.name = "pinpad",
     .model = "6147",
     .hardware_code = "SIM1",
     .public_capacity = 40000,
     .private_capacity = 20000,
     .block_limit = 256,
     .guards_initialisation = true,
     .has_pad = true},
};

constexpr std::string_view kFactoryAdminPin = "12345678";
constexpr uint8_t kKeyFiller = 0x5A;
constexpr size_t kDirectorySize = 228;

Buffer Le32(uint32_t value) {
  Buffer bytes = Concat({Be16(value >> 16), Be16(value)});
  std::ranges::reverse(bytes);
  return bytes;
}

Buffer FeaturesFile(const Profile& profile) {
  constexpr uint32_t kPad = 0x2;
  constexpr uint32_t kOwnInitialisationKey = 0x1800;
  Buffer file(18);
  Put(file, 0, Le32(file.size()));
  // Version 0x0100 takes both PINs as digests without saying so in its flags.
  Put(file, 2, profile.pins_as_digests ? Buffer{0x00, 0x01} : Buffer{0x00, 0x02});
  Put(file, 4, Ascii(profile.model));
  file[8] = kKeyCount;
  Put(file, 10,
      Le32((profile.has_pad ? kPad : 0) |
           (profile.guards_initialisation ? kOwnInitialisationKey : 0)));
  file[14] = profile.has_pad ? 'P' : 'S';
  return file;
}

Buffer SettingsFile(const Profile& profile) {
  constexpr uint32_t kDefaultUserPin = 0x80000;
  constexpr uint32_t kEntryOnPad = 0x2;
  Buffer file(184);
  Put(file, 0, Le32(file.size()));
  Put(file, 4, Ascii("Simulated token                 "));
  Put(file, 100, Le32(kDefaultUserPin));
  Put(file, 128, Le32(profile.public_capacity));
  Put(file, 136, Le32(profile.private_capacity));
  Put(file, 144, Buffer{1, 2, 3, 4});  // hardware 1.2, firmware 3.4
  Put(file, 168, Le32(profile.has_pad ? kEntryOnPad : 0));
  return file;
}

Buffer AsItArrives(const Profile& profile, std::string_view pin) {
  return profile.pins_as_digests ? Digest("MD5", Ascii(pin)) : Ascii(pin);
}

// Tests replace their tokens often, and under emulation a key takes seconds to generate.
Buffer DeviceKey(int index) {
  static std::mutex mutex;
  static std::map<int, Buffer> keys;
  const std::lock_guard lock(mutex);
  if (!keys.contains(index)) keys[index] = GenerateRsa(kRsa1024).Bytes();
  return keys[index];
}

}  // namespace

const Profile* FindProfile(std::string_view name) {
  const Profile* const found = std::ranges::find(kProfiles, name, &Profile::name);
  return found == std::end(kProfiles) ? nullptr : found;
}

void Put(Buffer& record, size_t offset, View bytes) {
  Require(offset + bytes.size() <= record.size(), kOutsideFile);
  std::ranges::copy(bytes, record.data() + offset);
}

}  // namespace card

std::vector<std::string_view> ProfileNames() {
  std::vector<std::string_view> names;
  for (const card::Profile& profile : card::kProfiles) names.push_back(profile.name);
  return names;
}

std::optional<TokenState> NewTokenState(std::string_view profile, int index) {
  using namespace card;
  constexpr uint64_t kFirstSerial = 2610010001;
  const Profile* const kind = FindProfile(profile);
  if (kind == nullptr) return std::nullopt;

  TokenState state;
  state.profile = profile;
  state.files = {{kFeaturesFile, FeaturesFile(*kind)},
                 {kSettingsFile, SettingsFile(*kind)},
                 {kDirectoryFile, Buffer(kDirectorySize)},
                 {kPrivateBlockFile, Buffer(kind->private_capacity)},
                 {kPublicBlockFile, Buffer(kind->public_capacity)}};
  state.device_key = DeviceKey(index);
  state.serial = std::to_string(kFirstSerial + index);
  state.user_pin.secret = AsItArrives(*kind, kFactoryUserPin);
  state.admin_key.secret = AsItArrives(*kind, kFactoryAdminPin);
  state.admin_key.secret.resize(kTripleDesKeySize, kKeyFiller);
  return state;
}

}  // namespace sim
