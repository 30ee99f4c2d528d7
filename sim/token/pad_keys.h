// What the simulated user can do at the pad. The PIN-pad module passes it to the token as the key
// that was pressed.
#pragma once

#include <cstdint>

namespace sim {

enum class PadKey : uint8_t {
  kNone,
  kAccept,  // types the right PIN, or confirms
  kWrongPin,
  kCancel,
  kTimeOut,
  kRefuse,
};

}  // namespace sim
