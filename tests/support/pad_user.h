// The user of the simulated PIN pad, as a test plays it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "sim/control/control.h"

namespace test {

// What the user does at the pad's next entries, in this process and the ones that it starts.
inline void ScriptPad(const char* user) {
#ifdef _WIN32
  _putenv_s("ZEMBA_SIM_PINPAD", user);
#else
  setenv("ZEMBA_SIM_PINPAD", user, 1);
#endif
}

// A user who presses the key only when the test says so, which holds the token meanwhile.
class WaitingPadUser {
 public:
  WaitingPadUser() {
    ScriptPad(("wait:" + typed_.string()).c_str());
    sim::TakeTrace();
  }
  ~WaitingPadUser() {
    std::filesystem::remove(typed_);
    ScriptPad("");
  }
  WaitingPadUser(const WaitingPadUser&) = delete;
  WaitingPadUser& operator=(const WaitingPadUser&) = delete;

  // Whether an entry has begun on the token within half a minute.
  static bool AwaitEntry() {
    const auto begins_entry = [](const sim::TraceLine& line) {
      return line.command.at(1) == 0x22 && line.command.at(2) == 0x01;
    };
    const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::ranges::none_of(sim::TakeTrace(), begins_entry)) {
      if (std::chrono::steady_clock::now() > given_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  void Type() const { std::ofstream(typed_).put('!'); }

 private:
  const std::filesystem::path typed_ =
      std::filesystem::temp_directory_path() /
      ("zemba-typed-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
};

}  // namespace test
