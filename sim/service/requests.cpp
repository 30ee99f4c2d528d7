#include "sim/service/requests.h"

#include <algorithm>
#include <stdexcept>

#include "sim/service/host.h"

namespace sim {
namespace {

void List(Rack& rack, Message& reply) {
  const Bus bus = rack.List();
  reply.Put(bus.transport);
  for (const Stay& stay : bus.stays) reply.Put(stay);
}

void Transmit(Rack& rack, Message& request, Message& reply) {
  const auto stay = request.Take<Stay>();
  if (const auto answer = rack.Transmit(stay, request.TakeBytes())) reply.Put(*answer);
}

void ReplaceTokens(Rack& rack, Message& request) {
  const auto transport = request.Take<Transport>();
  if (std::ranges::count(Transports(), transport) == 0) {
    throw std::invalid_argument("that transport cannot be simulated on this system");
  }
  const std::string profile = request.TakeText();
  rack.ReplaceTokens(transport, profile, request.Take<int>());
}

void UnplugAfter(Rack& rack, Message& request) {
  const auto token = request.Take<int>();
  const auto commands = request.Take<int>();
  rack.UnplugAfter(token, commands, request.Take<LastReply>());
}

void LoadToken(Rack& rack, Message& request) {
  const auto token = request.Take<int>();
  std::optional<TokenState> state = ParseTokenState(request.TakeText());
  if (!state) throw std::invalid_argument("that is not the state of a token");
  rack.LoadToken(token, *std::move(state));
}

void TakeTrace(Rack& rack, Message& reply) {
  for (const TraceLine& line : rack.TakeTrace()) reply.Put(line.token, line.command, line.status);
}

void TakeWire(Rack& rack, Message& reply) {
  for (const WireLine& line : rack.TakeWire()) reply.Put(line.token, line.command, line.reply);
}

void CarryOut(Rack& rack, Message& request, Message& reply) {
  switch (request.Take<Request>()) {
    case Request::kList:
      return List(rack, reply);
    case Request::kTransmit:
      return Transmit(rack, request, reply);
    case Request::kReplaceTokens:
      return ReplaceTokens(rack, request);
    case Request::kUnplug:
      return rack.Unplug(request.Take<int>());
    case Request::kPlug:
      return rack.Plug(request.Take<int>());
    case Request::kUnplugAfter:
      return UnplugAfter(rack, request);
    case Request::kSaveToken:
      return reply.Put(Serialize(rack.SaveToken(request.Take<int>())));
    case Request::kLoadToken:
      return LoadToken(rack, request);
    case Request::kTakeTrace:
      return TakeTrace(rack, reply);
    case Request::kTakeWire:
      return TakeWire(rack, reply);
  }
  throw std::invalid_argument("unknown request");
}

}  // namespace

Message AnswerRequest(Rack& rack, Message request) {
  try {
    Message reply(Outcome::kDone);
    CarryOut(rack, request, reply);
    return reply;
  } catch (const std::exception& error) {
    return Message(Outcome::kRefused, error.what());
  }
}

}  // namespace sim
