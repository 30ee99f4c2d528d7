// The hands of a test that runs under zemba-sim: they plug, unplug and inspect its tokens.
// Tokens count from 0. Every function throws std::runtime_error if zemba-sim does not answer.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/token/token_state.h"

namespace sim {

enum class Transport { kHid, kScsi, kPipe, kPcsc };

struct TraceLine {
  int token;
  Buffer command;  // without its envelope
  uint16_t status;
};

// Unplugs everything, plugs in `count` tokens fresh from the factory, and forgets the trace.
void ReplaceTokens(Transport transport, std::string_view profile, int count);

// Handles that were open on a token stay dead after it has been plugged in again.
void Unplug(int token);
void Plug(int token);
bool IsPlugged(int token);

// What passed between a transport and a token, envelopes and all.
struct WireLine {
  int token;
  Buffer command;
  Buffer reply;  // empty if none went back
};

enum class LastReply { kDelivered, kLost };

// The token carries out `commands` more commands and is then gone. Plug() calls this off.
void UnplugAfter(int token, int commands, LastReply last_reply = LastReply::kDelivered);

TokenState SaveToken(int token);

// Unplugs the token, and plugs in one with this state in its place.
void LoadToken(int token, const TokenState& state);

// The commands answered since the last call or since ReplaceTokens.
std::vector<TraceLine> TakeTrace();

// The exchanges since the last call or since ReplaceTokens, as the transports delivered them.
std::vector<WireLine> TakeWire();

}  // namespace sim
