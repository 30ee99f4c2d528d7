#include "sim/link/link.h"

#include <utility>

#include "sim/link/lasting.h"
#include "sim/link/message.h"
#include "sim/link/stream.h"

namespace sim {
namespace {

class ServiceLink : public Link {
 public:
  Bus List() override {
    std::optional<Message> reply = AskService(Message(Request::kList));
    if (!reply || reply->Take<Outcome>() != Outcome::kDone) return {};
    Bus bus{reply->Take<Transport>()};
    while (!reply->AtEnd()) bus.stays.push_back(reply->Take<Stay>());
    return bus;
  }

  std::optional<Buffer> Transmit(Stay stay, View command) override {
    std::optional<Message> reply = AskService(Message(Request::kTransmit, stay, command));
    if (!reply || reply->Take<Outcome>() != Outcome::kDone || reply->AtEnd()) return std::nullopt;
    return reply->TakeBytes();
  }
};

SIM_LASTING ServiceLink service_link;
Link* current = &service_link;

}  // namespace

Link& CurrentLink() { return *current; }

ScopedLink::ScopedLink(Link& link) : previous_(std::exchange(current, &link)) {}

ScopedLink::~ScopedLink() { current = previous_; }

}  // namespace sim
