// Commands about the device as a whole.
#include "sim/token/card.h"
#include "sim/token/primitives.h"

namespace sim::card {

Reply GetDeviceInformation(Card& card, const Command&) {
  constexpr uint8_t kSize = 100;
  Buffer information(kSize);
  Put(information, 0, Buffer{kSize, 0, 0x34, 0x12});  // its size, and the product word 0x1234
  Put(information, 4, Ascii(card.profile.hardware_code));
  Put(information, 52, Ascii(card.state.serial));
  information[80] = card.state.device_mode;
  return {information};
}

Reply SetDeviceMode(Card& card, const Command& command) {
  Require(Same(command.data.subspan(1), Buffer{0, 0, 0, 0, 0, 0x40, 0}), kWrongData);
  card.state.device_mode = command.data[0];
  return {};
}

Reply SetDisplayMode(Card& card, const Command& command) {
  card.display_on = command.data[0] == 1;
  return {};
}

Reply Echo(Card&, const Command& command) { return {Copy(command.data)}; }

Reply GetChallenge(Card& card, const Command& command) {
  Require(command.expected == 4 || command.expected == 8, kWrongLength);
  card.challenge = RandomBytes(command.expected);
  return {card.challenge};
}

}  // namespace sim::card
