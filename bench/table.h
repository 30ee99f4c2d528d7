// The benchmark is one table, each row of which sets an operation of ours against a peer.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>

namespace bench {

inline constexpr size_t kBufferSize = 16 * 1024;

// One operation, and whether it succeeded.
using Step = std::function<bool()>;

// Makes what the operation needs, outside the timing. It may throw.
using Setup = std::function<Step()>;

struct Row {
  std::string name;
  size_t bytes;  // that one step takes; with 0 the speed is given in steps
  Setup ours;
  std::string peer_name;
  Setup peer;
  double target;  // for our speed over the peer's; 0 for none
};

// A source file adds its rows by defining one of these. They appear in the order of linking.
struct Rows {
  Rows(std::initializer_list<Row> rows);
};

}  // namespace bench
