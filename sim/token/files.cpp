// The elementary files.
#include "sim/token/card.h"

namespace sim::card {
namespace {

constexpr size_t kMostToRead = 238;
constexpr size_t kMostToWrite = 235;

struct Field {
  size_t offset;
  size_t size;
};

// The label, the flags and the two options. The rest describes the hardware.
constexpr Field kWritableSettings[] = {{4, 32}, {100, 4}, {164, 4}, {172, 4}};

size_t Offset(const Command& command) { return command.header & 0xFFFF; }

bool IsWritable(uint16_t id, size_t offset, size_t size) {
  if (id != kSettingsFile) return id != kFeaturesFile;
  return std::ranges::any_of(kWritableSettings, [=](const Field& field) {
    return offset >= field.offset && offset + size <= field.offset + field.size;
  });
}

uint16_t AccessibleFile(const Card& card) {
  if (!card.current_file) throw Refusal(kNoCurrentFile);
  if (*card.current_file == kPrivateBlockFile) card.RequireLogin();
  return *card.current_file;
}

}  // namespace

Reply SelectFile(Card& card, const Command& command) {
  View rest = command.data;
  const uint16_t id = TakeBe16(rest);
  if (id == kRootFile) {
    card.current_file.reset();
  } else {
    Require(card.state.files.contains(id), kFileNotFound);
    card.current_file = id;
  }
  return {};
}

Reply ReadBinary(Card& card, const Command& command) {
  Require(command.expected != 0 && command.expected <= kMostToRead, kWrongLength);
  const View file = card.state.files[AccessibleFile(card)];
  Require(Offset(command) + command.expected <= file.size(), kOutsideFile);
  return {Copy(file.subspan(Offset(command), command.expected))};
}

Reply UpdateBinary(Card& card, const Command& command) {
  Require(!command.data.empty() && command.data.size() <= kMostToWrite, kWrongLength);
  const uint16_t id = AccessibleFile(card);
  Require(IsWritable(id, Offset(command), command.data.size()), kNotAuthorised);
  Put(card.state.files[id], Offset(command), command.data);
  return {};
}

}  // namespace sim::card
