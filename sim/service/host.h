// What zemba-sim does in one way on Linux and in another on Windows.
#pragma once

#include <string>
#include <vector>

#include "sim/service/rack.h"

namespace sim {

// Exit statuses of our own, as shells and env(1) use them.
inline constexpr int kExitOwnFailure = 125;
inline constexpr int kExitCannotRun = 126;
inline constexpr int kExitNotFound = 127;

// Those that can be simulated here, the default first.
std::vector<Transport> Transports();

// Serves `rack` to `command` and its children, and returns its exit status. Threads that
// serve may be left running, since children may outlive the command and keep their connections.
int RunHost(const std::vector<std::string>& command, Rack& rack);

}  // namespace sim
