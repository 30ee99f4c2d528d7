// The PIN pad: entry of a PIN, and commands that wait for a confirmation.
#include <utility>

#include "sim/token/card.h"
#include "sim/token/pad_keys.h"

namespace sim::card {
namespace {

// The user takes long enough for the host to see 9001, even if it sends every poll twice.
constexpr int kPollsUntilConfirmed = 3;

PadWait& CurrentWait(Card& card) {
  if (!card.wait) throw Refusal(kOutOfSequence);
  return *card.wait;
}

// The first outcome stands, and is repeated for as long as the host asks.
Reply Settle(PadWait& wait, Status outcome) {
  if (wait.outcome == kPadWaiting) {
    wait.outcome = outcome;
    if (outcome == kPadConfirmed) wait.when_confirmed();
  }
  return {.status = wait.outcome};
}

}  // namespace

Reply BeginEntry(Card& card, const Command& command) {
  Require(card.profile.has_pad, kNotSupported);
  Require(command.data[0] <= kBothPins, kWrongData);
  card.entry = PadEntry{command.data[0]};
  return {};
}

Reply PressEntryKey(Card& card, const Command& command) {
  if (!card.entry) throw Refusal(kOutOfSequence);
  switch (PadKey{command.data[0]}) {
    case PadKey::kAccept:
      card.entry->typed = card.state.user_pin.secret;
      return {.status = kEntryFinished};
    case PadKey::kWrongPin:
      card.entry->typed = Concat({card.state.user_pin.secret, Ascii("0")});
      return {.status = kEntryFinished};
    case PadKey::kCancel:
      card.entry.reset();
      return {.status = kEntryCancelled};
    default:
      return {};
  }
}

Reply EndEntry(Card& card, const Command&) {
  card.entry.reset();
  return {};
}

Buffer TakeTypedPin(Card& card, EntryMode mode) {
  const PadEntry entry = std::exchange(card.entry, {}).value_or(PadEntry{});
  if (entry.mode != mode || !entry.typed) throw Refusal(kOutOfSequence);
  return *entry.typed;
}

Reply OnceConfirmed(Card& card, const Command& command, std::function<void()> action) {
  if (!card.profile.has_pad) {
    action();
    return {};
  }
  card.wait = PadWait{Copy(command.bytes), std::move(action)};
  return {.status = kPadWaiting};
}

Reply PollPad(Card& card, const Command&) {
  PadWait& wait = CurrentWait(card);
  return Settle(wait, ++wait.polls < kPollsUntilConfirmed ? kPadWaiting : kPadConfirmed);
}

Reply PressConfirmationKey(Card& card, const Command& command) {
  PadWait& wait = CurrentWait(card);
  switch (PadKey{command.data[1]}) {
    case PadKey::kAccept:
      return Settle(wait, kPadConfirmed);
    case PadKey::kCancel:
      return Settle(wait, kPadCancelled);
    case PadKey::kTimeOut:
      return Settle(wait, kPadTimedOut);
    case PadKey::kRefuse:
      return Settle(wait, kPadRefused);
    default:
      return {.status = wait.outcome};
  }
}

Reply RefreshDisplay(Card& card, const Command&) {
  Require(card.wait.has_value(), kOutOfSequence);
  return {};
}

Reply EndWait(Card& card, const Command&) {
  card.selection.reset();
  return {};
}

}  // namespace sim::card
