// A device context whose transport ends in this process: at a script, or at a simulated token.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/token_driver.h"
#include "driver/transport/transport.h"
#include "sim/token/token.h"
#include "tests/support/hex.h"

namespace test {

using namespace Zemba;

class Rig {
 public:
  Rig();
  virtual ~Rig() = default;
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  TokenInfo info{};
  TokenDeviceContext context{};
  TokenDeviceContext* const ctx = &context;
  int resets = 0;
  int closes = 0;

 private:
  // Nothing stands for a transport that fails with kErrNotTransacted.
  virtual std::optional<Buffer> Answer(const Buffer& command) = 0;
};

// Both in hexadecimal. "??" in a command stands for any byte.
struct Step {
  std::string command;
  std::string reply;
};
using Script = std::vector<Step>;

inline const std::string kTransportFails = "the transport fails";

inline std::string Times(size_t count, std::string_view hex) {
  std::string text;
  while (count-- > 0) text += hex;
  return text;
}

// Expects exactly the commands of its script. Its device key "encrypts" by filling the data up
// with zeros to 128 bytes, so that a script can spell out what an RSA block holds.
class ScriptedRig : public Rig {
 public:
  explicit ScriptedRig(Script script);
  ~ScriptedRig() override;

  // As after a key agreement with the number 7 and the envelope key 133457799BBCDFF1.
  void StartSecureMessaging();

 private:
  std::optional<Buffer> Answer(const Buffer& command) override;

  Script script_;
  size_t next_ = 0;
  DevCryptoFunctions crypto_;
};

struct Case {
  std::string name;
  std::function<uint32_t(ScriptedRig&)> operation;
  Script script;
  uint32_t result = kOk;
};

void RunCases(const std::vector<Case>& cases);

// A token with the channel open and its information read, as the device layer leaves it.
class TokenRig : public Rig {
 public:
  explicit TokenRig(std::string_view profile) : TokenRig(sim::NewTokenState(profile, 0).value()) {}
  explicit TokenRig(const sim::TokenState& state);

  // As the device layer passes it: its digest, where the token wants that.
  Buffer Pin(std::string_view text) const;

  uint32_t Verify(uint32_t type, std::string_view pin);
  uint32_t Change(uint32_t type, std::string_view old_pin, std::string_view new_pin);
  uint32_t LogIn() { return Verify(kUserPin, "123456"); }
  UserPinStatus Status();

  std::vector<std::string> trace;  // "header status" of each command
  std::vector<Buffer> wire;        // the commands as they travel
  sim::Token token;

 private:
  std::optional<Buffer> Answer(const Buffer& command) override;
};

// Room for an operation's result.
struct Output {
  explicit Output(size_t capacity = 2304) : room(capacity), length(Size32(room)) {}

  uint8_t* Data() { return room.data(); }
  Buffer Get() const { return ToBuffer(Bytes(room).first(length)); }

  Buffer room;
  uint32_t length;
};

// What the user of the scripted PIN-pad module does while this lives.
class PadUser {
 public:
  explicit PadUser(const char* script) { Set(script); }
  ~PadUser() { Set(""); }

 private:
  static void Set(const char* script);
};

}  // namespace test
