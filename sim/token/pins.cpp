// The user's PIN, the administrator's key, and initialisation.
#include <utility>

#include "sim/token/card.h"
#include "sim/token/primitives.h"

namespace sim::card {
namespace {

// The library's build settings must name the same two values.
constexpr uint8_t kInitialisationKey[] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
                                          0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F};
constexpr uint8_t kUnblockMask[] = {0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57,
                                    0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F};

constexpr std::string_view kNewPinOnPad = "24682468";

constexpr size_t kChallengeSize = 8;
constexpr size_t kMacSize = 4;
constexpr size_t kPinDigestSize = 16;
constexpr size_t kLongestPin = 32;

Buffer TakeChallenge(Card& card, size_t size) {
  Buffer challenge = std::exchange(card.challenge, {});
  Require(challenge.size() == size, kOutOfSequence);
  return challenge;
}

// What an RSA block carries in front of the challenge.
Buffer UnwrapFresh(Card& card, View block) {
  const Buffer challenge = TakeChallenge(card, kChallengeSize);
  Buffer data = UnwrapForDevice(card, block);
  Require(data.size() >= kChallengeSize && Same(View(data).last(kChallengeSize), challenge),
          kOutOfSequence);
  data.resize(data.size() - kChallengeSize);
  return data;
}

void CountTry(Card& card, Credential& credential, bool right) {
  if (right && credential.tries_left != 0) {
    credential.tries_left = Credential::kMaxTries;
    return;
  }
  card.user_logged_in = false;
  card.may_initialise = false;
  Require(credential.tries_left != 0, kBlocked);
  --credential.tries_left;
  throw Refusal(kWrongPin + credential.tries_left);
}

void CheckUserPin(Card& card, View pin) {
  CountTry(card, card.state.user_pin, Same(pin, card.state.user_pin.secret));
}

Credential NewUserPin(const Card& card, View pin) {
  Require(card.profile.pins_as_digests ? pin.size() == kPinDigestSize
                                       : !pin.empty() && pin.size() <= kLongestPin,
          kWrongData);
  return {Copy(pin)};
}

// ISO/IEC 9797-1, MAC algorithm 3 with padding method 2.
Buffer RetailMac(View key, View initial_value, View message) {
  Buffer padded = Concat({message, Buffer{0x80}});
  padded.resize((padded.size() + kDesBlockSize - 1) / kDesBlockSize * kDesBlockSize);
  Buffer chain = Copy(initial_value);
  chain.resize(kDesBlockSize);
  for (View rest = padded; !rest.empty();) {
    const Buffer block = Xor(chain, Take(rest, kDesBlockSize));
    chain = Des(Direction::kEncrypt, rest.empty() ? key : key.first(kDesBlockSize), block);
  }
  chain.resize(kMacSize);
  return chain;
}

void Erase(Card& card, const Credential& user_pin) {
  card.state.keys.clear();
  for (const FileId id : {kDirectoryFile, kPrivateBlockFile, kPublicBlockFile}) {
    std::ranges::fill(card.state.files[id], 0);
  }
  card.state.user_pin = user_pin;
  card.selection.reset();
  card.user_logged_in = false;
  card.may_initialise = false;
}

}  // namespace

Reply GetUserPinInfo(Card& card, const Command& command) {
  constexpr uint8_t kWantsInitialPinWrapped = 0x03;
  Require(command.expected == 4, kWrongLength);
  const uint8_t flags = card.profile.has_pad ? 0 : kWantsInitialPinWrapped;
  return {{command.p2, Credential::kMaxTries, card.state.user_pin.tries_left, flags,
           card.user_logged_in, 0, 0, 0}};
}

Reply GetAdminPinInfo(Card& card, const Command& command) {
  Require(command.expected == 4, kWrongLength);
  return {{command.p2, Credential::kMaxTries, card.state.admin_key.tries_left, 0}};
}

Reply AuthenticateAdmin(Card& card, const Command& command) {
  Credential& admin = card.state.admin_key;
  const Buffer proof = Des(Direction::kEncrypt, admin.secret, TakeChallenge(card, kChallengeSize));
  CountTry(card, admin, Same(command.data, proof));
  card.may_initialise = true;
  return {};
}

Reply AuthenticateInitialiser(Card& card, const Command& command) {
  Require(card.profile.guards_initialisation, kKeyNotFound);
  const Buffer challenge = TakeChallenge(card, kChallengeSize);
  card.may_initialise = Same(command.data, Des(Direction::kEncrypt, kInitialisationKey, challenge));
  Require(card.may_initialise, kNotVerified);
  return {};
}

Reply ChangeAdminKey(Card& card, const Command& command) {
  Credential& admin = card.state.admin_key;
  const View covered = command.bytes.first(command.bytes.size() - kMacSize);
  const Buffer cryptogram =
      Des(Direction::kDecrypt, admin.secret, command.data.first(command.data.size() - kMacSize));
  const Buffer mac = RetailMac(admin.secret, TakeChallenge(card, 4), covered);
  CountTry(card, admin, Same(command.data.last(kMacSize), mac));

  View rest = cryptogram;
  Require(TakeByte(rest) == kTripleDesKeySize, kWrongData);
  const View key = Take(rest, kTripleDesKeySize);
  Require(Same(rest, Buffer{0x80, 0, 0, 0, 0, 0, 0}), kWrongData);
  admin.secret = Copy(key);
  return {};
}

Reply VerifyWrappedPin(Card& card, const Command& command) {
  CheckUserPin(card, UnwrapFresh(card, command.data));
  return OnceConfirmed(card, command, [&card] { card.user_logged_in = true; });
}

Reply ChangeWrappedPin(Card& card, const Command& command) {
  const Buffer pins = UnwrapFresh(card, command.data);
  View rest = pins;
  // A digest may itself hold the zero byte that separates the two.
  const size_t first_zero = std::ranges::find(pins, 0) - pins.begin();
  const View old_pin = Take(rest, card.profile.pins_as_digests ? kPinDigestSize : first_zero);
  Require(TakeByte(rest) == 0, kWrongData);
  const Credential new_pin = NewUserPin(card, rest);
  CheckUserPin(card, old_pin);
  return OnceConfirmed(card, command, [&card, new_pin] { card.state.user_pin = new_pin; });
}

Reply VerifyTypedPin(Card& card, const Command&) {
  CheckUserPin(card, TakeTypedPin(card, kCurrentPin));
  card.user_logged_in = true;
  return {};
}

Reply ChangeTypedPin(Card& card, const Command&) {
  CheckUserPin(card, TakeTypedPin(card, kBothPins));
  card.state.user_pin = {Ascii(kNewPinOnPad)};
  return {};
}

Reply UnblockPin(Card& card, const Command& command) {
  constexpr uint8_t kPinFiller = 0xFF;
  Credential& admin = card.state.admin_key;
  const Buffer challenge = TakeChallenge(card, kChallengeSize);
  const Buffer proof = Des(Direction::kEncrypt, admin.secret, challenge);
  View rest = command.data;
  CountTry(card, admin, Same(Take(rest, kMacSize), View(proof).first(kMacSize)));

  Buffer pin = Xor(Xor(rest, kUnblockMask), Concat({challenge, challenge}));
  while (!card.profile.pins_as_digests && !pin.empty() && pin.back() == kPinFiller) pin.pop_back();
  card.state.user_pin = NewUserPin(card, pin);
  card.user_logged_in = false;
  return {};
}

Reply Initialise(Card& card, const Command& command) {
  Require(card.may_initialise || !card.profile.guards_initialisation, kNotAuthorised);
  Require(command.data.empty() == card.profile.has_pad, kWrongLength);
  const Credential pin = NewUserPin(
      card, card.profile.has_pad ? Ascii(kFactoryUserPin) : UnwrapFresh(card, command.data));
  return OnceConfirmed(card, command, [&card, pin] { Erase(card, pin); });
}

}  // namespace sim::card
