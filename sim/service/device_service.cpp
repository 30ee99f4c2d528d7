#include "sim/service/device_service.h"

#include <algorithm>

#include "sim/link/device_names.h"
#include "sim/link/message.h"

namespace sim {
namespace {

void OfferToken(PipeServer& server, Link& tokens, int token) {
  const std::string name = DevicePath(Transport::kPipe, token);
  server.Listen(name, [&tokens, name] {
    return [&tokens, stay = FindDevice(tokens.List(), name)](const Buffer& command) {
      return stay ? tokens.Transmit(*stay, command) : std::nullopt;
    };
  });
}

// A token gets its pipe when it is first listed, and keeps it while it is unplugged.
Buffer ListTokens(PipeServer& server, Link& tokens) {
  const Bus bus = tokens.List();
  for (const Stay& stay : bus.stays) OfferToken(server, tokens, stay.token);
  return NameList(bus, Transport::kPipe);
}

}  // namespace

void OfferDeviceService(PipeServer& server, Link& tokens) {
  server.Listen(std::string(kListPipe), [&server, &tokens] {
    return [&server, &tokens](const Buffer& request) -> std::optional<Buffer> {
      if (!std::ranges::equal(request, AsView(kListRequest))) return std::nullopt;
      return ListTokens(server, tokens);
    };
  });
}

}  // namespace sim
