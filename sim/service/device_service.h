// The device service, for the Windows build: one pipe for the list, and one for each token on it.
#pragma once

#include "sim/link/link.h"
#include "sim/service/pipe_server.h"

namespace sim {

void OfferDeviceService(PipeServer& server, Link& tokens);

}  // namespace sim
