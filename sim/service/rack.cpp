#include "sim/service/rack.h"

#include <iostream>
#include <stdexcept>
#include <utility>

namespace sim {
namespace {

bool IsGetResponse(View command) {
  return command.size() == 5 && command[0] == 0x00 && command[1] == 0xC0;
}

bool AsksForGetResponse(View reply) { return reply.size() == 2 && reply[0] == 0x61; }

TokenState FactoryState(const std::string& profile, int token) {
  std::optional<TokenState> state = NewTokenState(profile, token);
  if (!state) throw std::invalid_argument("there is no profile '" + profile + "'");
  return *std::move(state);
}

}  // namespace

Rack::Rack(const Options& options)
    : transport_(options.transport),
      ports_(options.tokens),
      state_folder_(options.state_folder),
      trace_file_(options.trace_file) {
  for (int token = 0; token < options.tokens; ++token) {
    const std::optional<TokenState> kept = state_folder_.Load(token);
    PowerUp(token, kept ? *kept : FactoryState(options.profile, token));
    if (options.unplug_after) UnplugAfter(token, *options.unplug_after, LastReply::kDelivered);
  }
}

Bus Rack::List() {
  const std::lock_guard lock(mutex_);
  Bus bus{transport_};
  for (int token = 0; token < std::ssize(ports_); ++token) {
    if (const auto& stay = ports_[token].stay) bus.stays.push_back({token, *stay});
  }
  return bus;
}

std::optional<Buffer> Rack::Transmit(Stay stay, View command) {
  const std::lock_guard lock(mutex_);
  if (stay.token >= std::ssize(ports_) || PortOf(stay.token).stay != stay.number) {
    return std::nullopt;
  }
  try {
    std::optional<Buffer> reply = Answer(stay.token, command);
    if (wire_) {
      wire_->push_back({stay.token, {command.begin(), command.end()}, reply.value_or(Buffer())});
    }
    return reply;
  } catch (const std::exception& error) {
    // No reply may report a change that has not been kept.
    std::cerr << "zemba-sim: token " << stay.token << " is unplugged: " << error.what() << '\n';
    PortOf(stay.token).stay.reset();
    return std::nullopt;
  }
}

void Rack::ReplaceTokens(Transport transport, const std::string& profile, int count) {
  const std::lock_guard lock(mutex_);
  if (count < 0 || count > kPorts) throw std::invalid_argument("no room for so many tokens");
  std::vector<TokenState> states(count);
  for (int token = 0; token < count; ++token) states[token] = FactoryState(profile, token);
  transport_ = transport;
  trace_.emplace();
  wire_.emplace();
  ports_.resize(count);
  for (int token = 0; token < count; ++token) PowerUp(token, std::move(states[token]));
}

void Rack::Unplug(int token) {
  const std::lock_guard lock(mutex_);
  PortOf(token).stay.reset();
}

void Rack::Plug(int token) {
  const std::lock_guard lock(mutex_);
  Port& port = PortOf(token);
  port.countdown.reset();
  if (!port.stay) PowerUp(token, port.token->State());
}

void Rack::UnplugAfter(int token, int commands, LastReply last_reply) {
  const std::lock_guard lock(mutex_);
  Port& port = PortOf(token);
  port.countdown = {commands, last_reply};
  if (commands <= 0) port.stay.reset();
}

TokenState Rack::SaveToken(int token) {
  const std::lock_guard lock(mutex_);
  return PortOf(token).token->State();
}

void Rack::LoadToken(int token, TokenState state) {
  const std::lock_guard lock(mutex_);
  PowerUp(token, std::move(state));
}

std::vector<TraceLine> Rack::TakeTrace() {
  const std::lock_guard lock(mutex_);
  return std::exchange(trace_, std::vector<TraceLine>()).value_or(std::vector<TraceLine>());
}

std::vector<WireLine> Rack::TakeWire() {
  const std::lock_guard lock(mutex_);
  return std::exchange(wire_, std::vector<WireLine>()).value_or(std::vector<WireLine>());
}

void Rack::Close() {
  const std::lock_guard lock(mutex_);
  ports_.clear();
}

Rack::Port& Rack::PortOf(int token) {
  if (token < 0 || token >= std::ssize(ports_)) {
    throw std::invalid_argument("there is no token " + std::to_string(token));
  }
  return ports_[token];
}

void Rack::PowerUp(int token, TokenState state) {
  Port& port = PortOf(token);
  const auto observer = [this, token](View command, uint16_t status) {
    Observe({token, {command.begin(), command.end()}, status});
  };
  port = {std::make_unique<Token>(std::move(state), observer), ++last_stay_};
  state_folder_.Keep(token, port.token->State());
}

void Rack::Observe(const TraceLine& line) {
  if (auto& countdown = ports_[line.token].countdown) --countdown->commands;
  if (trace_) trace_->push_back(line);
  trace_file_.Append(line);
}

std::optional<Buffer> Rack::Answer(int token, View command) {
  Port& port = ports_[token];
  const auto is_due = [&port] { return port.countdown && port.countdown->commands <= 0; };
  std::optional<Buffer> reply;
  if (!is_due() || IsGetResponse(command)) {
    reply = port.token->Transmit(command);
    state_folder_.Keep(token, port.token->State());
  }
  if (port.countdown && is_due()) {
    if (port.countdown->last_reply == LastReply::kLost) reply.reset();
    if (!reply || !AsksForGetResponse(*reply)) port.stay.reset();
  }
  return reply;
}

}  // namespace sim
