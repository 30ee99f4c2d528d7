// The socket in the folder of a run.
#pragma once

#include "sim/link/descriptor.h"

namespace sim {

// Invalid, with errno set, if it fails.
Descriptor ListenInFolder(const char* folder);

}  // namespace sim
