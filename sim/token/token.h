// A simulated token: commands in, replies out. One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sim/token/token_state.h"

namespace sim {

namespace card {
struct Card;
}

class Token {
 public:
  // Told once of each command that is answered, as the token sees it: without its envelope.
  using Observer = std::function<void(View command, uint16_t status)>;

  // Powers up: nobody is logged in and no channel is agreed.
  explicit Token(TokenState state, Observer observer = {});
  ~Token();

  // The reply's data, then its status word.
  Buffer Transmit(View command);

  const TokenState& State() const;

 private:
  std::unique_ptr<card::Card> card_;
  Observer observer_;
  Buffer waiting_reply_;  // for GET RESPONSE
};

}  // namespace sim
