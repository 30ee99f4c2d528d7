#include "sim/control/control.h"

#include <stdexcept>

#include "sim/link/link.h"
#include "sim/link/stream.h"

namespace sim {
namespace {

template <typename... Arguments>
Message Ask(Request request, const Arguments&... arguments) {
  std::optional<Message> reply = AskService(Message(request, arguments...));
  if (!reply) throw std::runtime_error("zemba-sim does not answer; does it run this program?");
  if (reply->Take<Outcome>() != Outcome::kDone) {
    throw std::runtime_error("zemba-sim: " + reply->TakeText());
  }
  return *std::move(reply);
}

}  // namespace

void ReplaceTokens(Transport transport, std::string_view profile, int count) {
  Ask(Request::kReplaceTokens, transport, profile, count);
}

void Unplug(int token) { Ask(Request::kUnplug, token); }

void Plug(int token) { Ask(Request::kPlug, token); }

bool IsPlugged(int token) {
  Message bus = Ask(Request::kList);
  bus.Take<Transport>();
  while (!bus.AtEnd()) {
    if (bus.Take<Stay>().token == token) return true;
  }
  return false;
}

void UnplugAfter(int token, int commands, LastReply last_reply) {
  Ask(Request::kUnplugAfter, token, commands, last_reply);
}

TokenState SaveToken(int token) {
  std::optional<TokenState> state = ParseTokenState(Ask(Request::kSaveToken, token).TakeText());
  if (!state) throw std::runtime_error("zemba-sim sent something else than a token");
  return *std::move(state);
}

void LoadToken(int token, const TokenState& state) {
  Ask(Request::kLoadToken, token, Serialize(state));
}

std::vector<TraceLine> TakeTrace() {
  std::vector<TraceLine> trace;
  for (Message lines = Ask(Request::kTakeTrace); !lines.AtEnd();) {
    trace.push_back({lines.Take<int>(), lines.TakeBytes(), lines.Take<uint16_t>()});
  }
  return trace;
}

std::vector<WireLine> TakeWire() {
  std::vector<WireLine> wire;
  for (Message lines = Ask(Request::kTakeWire); !lines.AtEnd();) {
    wire.push_back({lines.Take<int>(), lines.TakeBytes(), lines.TakeBytes()});
  }
  return wire;
}

}  // namespace sim
