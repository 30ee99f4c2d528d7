// The way from a simulated device to the tokens behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/control/control.h"

namespace sim {

// One stay of a token in its port. An open handle belongs to a stay, and dies with it.
struct Stay {
  int token;
  uint32_t number;

  bool operator==(const Stay&) const = default;
};

struct Bus {
  Transport transport = Transport::kHid;
  std::vector<Stay> stays;  // of the tokens that are plugged in
};

class Link {
 public:
  virtual ~Link() = default;

  virtual Bus List() = 0;

  // The reply with its status word, or nothing if the stay is over.
  virtual std::optional<Buffer> Transmit(Stay stay, View command) = 0;
};

// It leads to the zemba-sim that runs this process. Without one it finds no token.
Link& CurrentLink();

// Puts an object of this process in the place of zemba-sim. No other thread may be running.
class ScopedLink {
 public:
  explicit ScopedLink(Link& link);
  ~ScopedLink();
  ScopedLink(const ScopedLink&) = delete;
  ScopedLink& operator=(const ScopedLink&) = delete;

 private:
  Link* previous_;
};

}  // namespace sim
