// zemba-sim's end of the connection with a process.
#pragma once

#include "sim/link/message.h"
#include "sim/service/rack.h"

namespace sim {

// What cannot be done is answered with a refusal.
Message AnswerRequest(Rack& rack, Message request);

}  // namespace sim
