// The key agreement and the envelope.
#include "sim/token/card.h"
#include "sim/token/primitives.h"

namespace sim::card {
namespace {

constexpr size_t kSeedSize = 16;

View EnvelopeKey(const Channel& channel) { return View(channel.key).first(kDesBlockSize); }

}  // namespace

Buffer UnwrapForDevice(const Card& card, View block) try {
  return RsaDecrypt(KeyPair::Parse(card.state.device_key), Padding::kPkcs1, block);
} catch (const Refusal&) {
  throw Refusal(kBadCryptogram);
}

Reply AgreeOnKey(Card& card, const Command& command) {
  View rest = command.data;
  Require(Same(Take(rest, 2), Buffer{kDeviceKeyNumber, 0}), kKeyNotFound);
  const Buffer seed = UnwrapForDevice(card, rest);
  Require(seed.size() == kSeedSize, kBadCryptogram);

  // A new number each time, and an unlikely one after power-up, gives away a replaced channel.
  const uint8_t previous = card.channel ? card.channel->number : RandomBytes(1)[0];
  const Channel channel{static_cast<uint8_t>(previous % 255 + 1), RandomBytes(kTripleDesKeySize)};
  card.channel = channel;
  return {Concat({Buffer{channel.number, 0}, Des(Direction::kEncrypt, seed, channel.key)})};
}

bool IsEnvelope(View bytes) { return bytes.size() >= 2 && bytes[0] == 0xE0 && bytes[1] == 0xFE; }

Buffer OpenEnvelope(const Channel& channel, View bytes) {
  const Command envelope = ParseCommand(bytes);
  Require(envelope.p1 == 0 && envelope.p2 == channel.number, kBadCryptogram);
  Buffer inner = Des(Direction::kDecrypt, EnvelopeKey(channel), envelope.data);
  const uint8_t padding = inner.back();
  Require(padding >= 1 && padding <= kDesBlockSize &&
              Same(View(inner).last(padding), Buffer(padding, padding)),
          kBadCryptogram);
  inner.erase(inner.end() - padding, inner.end());
  return inner;
}

Buffer Seal(const Channel& channel, View bytes) {
  const auto padding = static_cast<uint8_t>(kDesBlockSize - bytes.size() % kDesBlockSize);
  return Des(Direction::kEncrypt, EnvelopeKey(channel), Concat({bytes, Buffer(padding, padding)}));
}

}  // namespace sim::card
