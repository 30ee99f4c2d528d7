// Key pairs: how they get into the token, and what may leave it.
#include "sim/token/card.h"

namespace sim::card {
namespace {

constexpr uint8_t kTestByte = 0x5A;

void RequireWritable(const Card& card, uint8_t number) {
  card.RequireLogin();
  Require(number >= 1 && number <= kKeyCount, kWrongParameters);
}

// The fields that are wider in the command than in the store.
void NarrowPublicItems(KeyPair& key) {
  if (key.IsSm2() && key.items.contains(kPoint)) {
    // X and Y come first; the byte behind them means nothing.
    Require(key.Item(kPoint).size() == kSm2PointSize, kWrongData);
    key.items[kPoint].pop_back();
  } else if (key.items.contains(kExponent)) {
    Buffer& exponent = key.items[kExponent];
    Require(exponent.size() == 4, kWrongData);
    while (!exponent.empty() && exponent[0] == 0) exponent.erase(exponent.begin());
  }
}

}  // namespace

KeyPair StoredKey(const Card& card, uint8_t number) {
  Require(card.state.keys.contains(number), kKeyNotFound);
  return KeyPair::Parse(card.state.keys.at(number));
}

Reply GenerateKey(Card& card, const Command& command) {
  RequireWritable(card, command.p2);
  const auto type = KeyType{command.data[1]};
  Require(command.data[0] == 1 && (type == kRsa1024 || type == kRsa2048 || type == kSm2),
          kWrongData);
  const KeyPair key = type == kSm2 ? GenerateSm2() : GenerateRsa(type);
  card.state.keys[command.p2] = key.Bytes();
  if (key.IsSm2()) return {};
  return {RsaDecrypt(key, Padding::kNone, Buffer(key.Item(kModulus).size(), kTestByte))};
}

Reply ImportKey(Card& card, const Command& command) {
  View rest = command.data;
  const uint8_t number = TakeByte(rest);
  RequireWritable(card, number);
  KeyPair key = KeyPair::Parse(rest);
  NarrowPublicItems(key);
  // A private part alone completes the public part that is there.
  if (key.HasPrivatePart() && !key.items.contains(kModulus)) {
    key.items.merge(StoredKey(card, number).items);
  }
  if (key.IsSm2()) {
    CheckSm2(key);
  } else {
    CheckRsa(key);
  }
  card.state.keys[number] = key.Bytes();
  return {};
}

Reply ReadPublicPart(Card& card, const Command& command) {
  Require(Same(command.data, Buffer{0x20, 0x00}), kWrongData);
  const KeyPair key = command.p2 == kDeviceKeyNumber ? KeyPair::Parse(card.state.device_key)
                                                     : StoredKey(card, command.p2);
  Require(command.p1 == kModulus || (command.p1 == kExponent && !key.IsSm2()), kWrongParameters);
  return {key.IsSm2() ? Sm2PublicPoint(key) : Copy(key.Item(ItemTag{command.p1}))};
}

Reply EraseKey(Card& card, const Command& command) {
  card.RequireLogin();
  Require(card.state.keys.erase(command.p2) != 0, kKeyNotFound);
  card.selection.reset();
  return {};
}

}  // namespace sim::card
