// A simulated token inside the fuzzer's own process, and a host that does something with it.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <functional>
#include <optional>

#include "sim/link/link.h"
#include "sim/token/token.h"
#include "zemba/skf.h"

namespace fuzz {

using sim::Buffer;
using Input = FuzzedDataProvider;

// Up to `limit` bytes, in a block of just that size so that ASan guards its end.
inline Buffer SomeBytes(Input& input, size_t limit) {
  return input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, limit));
}

// Overwrites a few bytes somewhere in `bytes`.
void Patch(Input& input, std::span<uint8_t> bytes);

// Leaves `bytes` alone, or patches, resizes or replaces them.
void Distort(Input& input, Buffer& bytes);

class Rig : public sim::Link {
 public:
  // Its token has files of both classes, and an SM2 and an RSA container with certificates.
  static Rig& Get();

  // Plugs in a token of this state, and has the library take notice.
  void Plug(const sim::TokenState& state);
  void LogIn() const;

  // The SM2 container is kind 0, the RSA container kind 1.
  HCONTAINER Open(int kind) const;
  void CloseContainers();

  // Calls one export, or a few that belong together, as `input` chooses.
  void Exercise(Input& input);

  sim::Bus List() override { return {sim::Transport::kScsi, {{0, stay_}}}; }
  std::optional<Buffer> Transmit(sim::Stay stay, sim::View command) override;

  sim::TokenState furnished;
  DEVHANDLE device = nullptr;
  HAPPLICATION app = nullptr;
  Buffer certificates[2];  // of the signature keys
  Buffer wrapped_keys[2];  // for the encryption keys
  Buffer envelope;         // for the SM2 container

  // Sees each reply on its way to the library.
  std::function<void(sim::View command, Buffer& reply)> tamper;

 private:
  Rig();
  void Furnish();

  const sim::ScopedLink link_{*this};
  std::optional<sim::Token> token_;
  uint32_t stay_ = 0;
};

}  // namespace fuzz
