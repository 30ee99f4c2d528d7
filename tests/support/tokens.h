// What tests that run under zemba-sim do with its tokens.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "sim/control/control.h"
#include "tests/support/hex.h"

namespace test {

// The quickest: HID pauses a millisecond for each command.
#ifdef _WIN32
inline constexpr sim::Transport kUsualTransport = sim::Transport::kPcsc;
#else
inline constexpr sim::Transport kUsualTransport = sim::Transport::kScsi;
#endif

// Changes what token 0 keeps, which also unplugs it and plugs it in again.
template <typename Edit>
void EditToken(Edit edit) {
  sim::TokenState state = sim::SaveToken(0);
  edit(state);
  sim::LoadToken(0, state);
}

// The directory's bitmap of the key numbers in use.
inline unsigned ClaimedKeys(const sim::TokenState& state) {
  const Buffer& directory = state.files.at(0xA312);
  return directory.at(2) | directory.at(3) << 8;
}

// The entries of the store's directory, for files 1 to 46.
inline constexpr uint32_t kStoreEntries = 46;

// A file of the token's store as its documented layout gives it, read without the library: nothing
// if its entry is free or its chain does not fit its length.
inline std::optional<Buffer> StoredFile(const sim::TokenState& state, uint32_t number) {
  const Buffer& directory = state.files.at(0xA312);
  const size_t entry = 44 + 4 * (number - 1);
  const uint8_t flags = directory.at(entry);
  const size_t length = directory.at(entry + 2) | directory.at(entry + 3) << 8;
  if (flags == 0) return std::nullopt;
  const bool fixed_geometry = directory.at(0) == 0x5D && directory.at(1) == 0x4C;
  const size_t payload = !fixed_geometry && (directory.at(40) & 0x3) == 1 ? 255 : 127;
  const Buffer& blocks = state.files.at((flags & 0x1) != 0 ? 0xA313 : 0xA314);

  Buffer data;
  for (size_t block = directory.at(entry + 1), hops = 0; block != 0; ++hops) {
    if (hops == 255 || data.size() >= length) return std::nullopt;  // a loop, or too long
    const size_t start = (block - 1) * (payload + 1);
    const size_t size = std::min(length - data.size(), payload);
    if (start + 1 + size > blocks.size()) return std::nullopt;
    data.insert(data.end(), blocks.begin() + start + 1, blocks.begin() + start + 1 + size);
    block = blocks[start];
  }
  if (data.size() != length) return std::nullopt;
  return data;
}

// How many commands with this instruction byte were answered since the trace was last taken.
inline size_t CountCommands(uint8_t instruction) {
  return std::ranges::count_if(sim::TakeTrace(), [instruction](const sim::TraceLine& line) {
    return line.command.size() > 1 && line.command[1] == instruction;
  });
}

// Starts again and again from token 0 as it is now. Each time `prepare` runs, then `act` is cut
// short one command later than before, with and without the last reply, until it gets through.
// With the token plugged in again, `check` is told whether `act` reported success, and if it
// takes it, what became of the reply to the last command that the token carried out.
template <typename Prepare, typename Act, typename Check>
void UnplugAtEveryCommand(Prepare prepare, Act act, Check check) {
  const sim::TokenState start = sim::SaveToken(0);
  int points = 0;
  for (bool cut_short = true; cut_short && !testing::Test::HasFailure(); ++points) {
    const int commands = (points + 1) / 2;
    const auto last_reply = points % 2 != 0 ? sim::LastReply::kLost : sim::LastReply::kDelivered;
    SCOPED_TRACE(testing::Message() << "unplugged after " << commands << " commands, reply "
                                    << (points % 2 != 0 ? "lost" : "delivered"));
    sim::LoadToken(0, start);
    prepare();
    sim::UnplugAfter(0, commands, last_reply);
    const bool succeeded = act();
    cut_short = !sim::IsPlugged(0);
    EXPECT_TRUE(succeeded || cut_short);
    sim::Plug(0);
    if constexpr (std::is_invocable_v<Check&, bool, sim::LastReply>) {
      check(succeeded, cut_short ? last_reply : sim::LastReply::kDelivered);
    } else {
      check(succeeded);
    }
  }
  EXPECT_GT(points, 3);
  std::printf("unplug points: %d\n", points - 1);
}

}  // namespace test
