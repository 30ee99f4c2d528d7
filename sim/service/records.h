// The files that zemba-sim keeps. Everything here throws std::runtime_error when it fails.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "sim/control/control.h"

namespace sim {

// One file for each token. With an empty path, it has none and keeps nothing.
class StateFolder {
 public:
  explicit StateFolder(std::filesystem::path folder);

  std::optional<TokenState> Load(int token);

  // The file holds the old state or the new one, whenever zemba-sim is killed.
  void Keep(int token, const TokenState& state);

 private:
  std::filesystem::path FileOf(int token) const;

  std::filesystem::path folder_;
  std::map<int, TokenState> kept_;
};

// With an empty path, it writes nothing.
class TraceFile {
 public:
  explicit TraceFile(std::filesystem::path path);

  void Append(const TraceLine& line);

 private:
  std::filesystem::path path_;
  std::ofstream file_;
};

}  // namespace sim
