// The command line of zemba-sim.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/control/control.h"

namespace sim {

struct Options {
  bool help = false;
  Transport transport = Transport::kHid;
  std::string profile = "default";
  int tokens = 1;
  std::filesystem::path state_folder;  // empty: none
  std::filesystem::path trace_file;    // empty: none
  std::optional<int> unplug_after;
  std::vector<std::string> command;
};

// Throws std::invalid_argument, with a text for the user.
Options ParseOptions(std::span<char* const> arguments);

std::string Usage();

}  // namespace sim
