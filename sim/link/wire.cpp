#include "sim/link/wire.h"

#include <utility>

namespace sim {
namespace {

const Tap* current = nullptr;

}  // namespace

ScopedTap::ScopedTap(Tap tap) : tap_(std::move(tap)), previous_(std::exchange(current, &tap_)) {}

ScopedTap::~ScopedTap() { current = previous_; }

uint32_t PassWire(Transfer transfer, Buffer& bytes) {
  return current != nullptr ? (*current)(transfer, bytes) : 0;
}

uint32_t PassWire(Transfer transfer, std::string_view text) {
  Buffer bytes(text.begin(), text.end());
  return PassWire(transfer, bytes);
}

}  // namespace sim
