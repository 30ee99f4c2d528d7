#include "sim/token/token.h"

#include <utility>

#include "sim/token/card.h"

namespace sim {
namespace {

using namespace card;

constexpr size_t kStatusSize = 2;

// What the transports send to see that the token is there.
bool IsStatusCommand(View bytes) {
  return Same(bytes, Buffer{0xFF}) || Same(bytes, Buffer{0xFF, 0xFF});
}

bool IsGetResponse(View bytes) {
  return bytes.size() == 5 && Same(bytes.first(4), Buffer{0x00, 0xC0, 0x00, 0x00});
}

// The length that 61xx announces and GET RESPONSE repeats. 0 stands for 256 or more.
uint8_t AnnouncedLength(View reply) {
  const size_t size = reply.size() - kStatusSize;
  return size <= UINT8_MAX ? static_cast<uint8_t>(size) : 0;
}

Reply Answer(Card& card, View bytes, const Token::Observer& observer) {
  const auto told = [&observer](View command, Reply reply) {
    if (observer) observer(command, reply.status);
    return reply;
  };
  if (IsStatusCommand(bytes)) return told(bytes, {Ascii(card.state.serial)});
  if (!IsEnvelope(bytes)) return told(bytes, Execute(card, bytes));
  if (!card.channel) return told(bytes, {.status = kBadCryptogram});

  const Channel channel = *card.channel;  // the command inside may replace it
  Buffer inner;
  try {
    inner = OpenEnvelope(channel, bytes);
  } catch (const Refusal& refusal) {
    return told(bytes, {.status = refusal.status});
  }
  return {Seal(channel, told(inner, Execute(card, inner)).Bytes())};
}

}  // namespace

Token::Token(TokenState state, Observer observer) : observer_(std::move(observer)) {
  const Profile* const profile = FindProfile(state.profile);
  if (profile == nullptr) throw std::invalid_argument("no such profile: " + state.profile);
  card_ = std::make_unique<Card>(Card{std::move(state), *profile});
}

Token::~Token() = default;

Buffer Token::Transmit(View command) {
  Buffer waiting = std::exchange(waiting_reply_, {});
  if (IsGetResponse(command)) {
    if (waiting.empty()) return Be16(kOutOfSequence);
    return command[4] == AnnouncedLength(waiting) ? waiting : Be16(kWrongLength);
  }

  const Reply reply = Answer(*card_, command, observer_);
  if (!card_->profile.holds_back_data || reply.data.empty() || IsStatusCommand(command)) {
    return reply.Bytes();
  }
  waiting_reply_ = reply.Bytes();
  return Be16(kMoreData + AnnouncedLength(waiting_reply_));
}

const TokenState& Token::State() const { return card_->state; }

}  // namespace sim
