#include "sim/service/records.h"

#include <sstream>
#include <stdexcept>
#include <string>

namespace sim {
namespace {

namespace fs = std::filesystem;

std::runtime_error CannotWrite(const fs::path& file) {
  return std::runtime_error("cannot write " + file.string());
}

std::string ToHex(View bytes) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  for (const uint8_t byte : bytes) text += {kDigits[byte >> 4], kDigits[byte & 0x0F]};
  return text;
}

}  // namespace

StateFolder::StateFolder(fs::path folder) : folder_(std::move(folder)) {
  if (!folder_.empty()) fs::create_directories(folder_);
}

std::optional<TokenState> StateFolder::Load(int token) {
  const fs::path file = FileOf(token);
  if (folder_.empty() || !fs::exists(file)) return std::nullopt;
  std::ostringstream text;
  text << std::ifstream(file, std::ios::binary).rdbuf();
  std::optional<TokenState> state = ParseTokenState(text.str());
  if (!state) throw std::runtime_error("cannot read a token from " + file.string());
  kept_[token] = *state;
  return state;
}

void StateFolder::Keep(int token, const TokenState& state) {
  if (folder_.empty() || kept_[token] == state) return;
  const fs::path file = FileOf(token);
  const fs::path draft = fs::path(file).concat(".new");
  std::ofstream out(draft, std::ios::binary);
  out << Serialize(state);
  out.close();
  if (!out) throw CannotWrite(draft);
  fs::rename(draft, file);
  kept_[token] = state;
}

fs::path StateFolder::FileOf(int token) const {
  return folder_ / ("token-" + std::to_string(token) + ".txt");
}

TraceFile::TraceFile(fs::path path) : path_(std::move(path)) {
  if (path_.empty()) return;
  file_.open(path_, std::ios::app | std::ios::binary);
  if (!file_) throw CannotWrite(path_);
}

void TraceFile::Append(const TraceLine& line) {
  if (path_.empty()) return;
  const uint8_t status[] = {static_cast<uint8_t>(line.status >> 8),
                            static_cast<uint8_t>(line.status)};
  file_ << ToHex(line.command) + ' ' + ToHex(status) + '\n' << std::flush;
  if (!file_) throw CannotWrite(path_);
}

}  // namespace sim
