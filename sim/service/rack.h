// The tokens of a run, each in its port. Any thread may call; one command is answered at a time.
// The operations that control.h also has mean the same here, and throw on bad arguments.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "sim/link/link.h"
#include "sim/service/options.h"
#include "sim/service/records.h"
#include "sim/token/token.h"

namespace sim {

class Rack : public Link {
 public:
  static constexpr int kPorts = 64;

  explicit Rack(const Options& options);

  Bus List() override;
  std::optional<Buffer> Transmit(Stay stay, View command) override;

  void ReplaceTokens(Transport transport, const std::string& profile, int count);
  void Unplug(int token);
  void Plug(int token);
  void UnplugAfter(int token, int commands, LastReply last_reply);
  TokenState SaveToken(int token);
  void LoadToken(int token, TokenState state);
  std::vector<TraceLine> TakeTrace();
  std::vector<WireLine> TakeWire();

  // Unplugs all, once the command under way has been answered and recorded.
  void Close();

 private:
  struct Countdown {
    int commands;  // at 0, only the GET RESPONSE of the last one is still served
    LastReply last_reply;
  };

  struct Port {
    std::unique_ptr<Token> token;
    std::optional<uint32_t> stay;  // nothing while unplugged
    std::optional<Countdown> countdown;
  };

  Port& PortOf(int token);
  void PowerUp(int token, TokenState state);
  void Observe(const TraceLine& line);
  std::optional<Buffer> Answer(int token, View command);

  std::mutex mutex_;
  Transport transport_;
  std::vector<Port> ports_;
  uint32_t last_stay_ = 0;
  StateFolder state_folder_;
  TraceFile trace_file_;
  std::optional<std::vector<TraceLine>> trace_;  // nothing until a test shows interest
  std::optional<std::vector<WireLine>> wire_;    // likewise
};

}  // namespace sim
