#include "sim/service/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <stdexcept>

#include "sim/service/host.h"
#include "sim/service/rack.h"

namespace sim {
namespace {

// In the order of Transport.
constexpr std::array<std::string_view, 4> kTransportNames = {"hid", "scsi", "pipe", "pcsc"};

std::vector<std::string_view> TransportNames() {
  std::vector<std::string_view> names;
  for (const Transport transport : Transports()) {
    names.push_back(kTransportNames.at(static_cast<size_t>(transport)));
  }
  return names;
}

std::string Listed(const std::vector<std::string_view>& names) {
  std::string text;
  for (const std::string_view name : names) text.append(text.empty() ? "" : ", ").append(name);
  return text;
}

struct Setting {
  size_t OneOf(const std::vector<std::string_view>& names) const {
    const auto found = std::ranges::find(names, Value());
    if (found == names.end()) throw Expected("one of " + Listed(names));
    return static_cast<size_t>(found - names.begin());
  }

  int Number(int limit) const {
    const std::string_view text = Value();
    int number = -1;
    const char* const end = text.data() + text.size();
    if (std::from_chars(text.data(), end, number).ptr != end || number < 0 || number > limit) {
      throw Expected("a number from 0 to " + std::to_string(limit));
    }
    return number;
  }

  std::string_view Value() const {
    if (value.empty() || value == "--") throw std::invalid_argument(option + " needs a value");
    return value;
  }

  std::invalid_argument Expected(const std::string& what) const {
    return std::invalid_argument(option + " takes " + what + ", not '" + value + "'");
  }

  std::string option;
  std::string value;
};

void Apply(const Setting& setting, Options& options) {
  if (setting.option == "--transport") {
    options.transport = Transports()[setting.OneOf(TransportNames())];
  } else if (setting.option == "--profile") {
    options.profile = ProfileNames()[setting.OneOf(ProfileNames())];
  } else if (setting.option == "--tokens") {
    options.tokens = setting.Number(Rack::kPorts);
  } else if (setting.option == "--state") {
    options.state_folder = setting.Value();
  } else if (setting.option == "--trace") {
    options.trace_file = setting.Value();
  } else if (setting.option == "--unplug-after") {
    options.unplug_after = setting.Number(std::numeric_limits<int>::max());
  } else if (setting.option.starts_with('-')) {
    throw std::invalid_argument("unknown option '" + setting.option + "'");
  } else {
    throw std::invalid_argument("'--' must come before the command '" + setting.option + "'");
  }
}

}  // namespace

Options ParseOptions(std::span<char* const> arguments) {
  Options options{.transport = Transports().front()};
  for (size_t i = 0; i < arguments.size(); i += 2) {
    const std::string option = arguments[i];
    const std::span<char* const> rest = arguments.subspan(i + 1);
    if (option == "--help") return {.help = true};
    if (option == "--") {
      options.command.assign(rest.begin(), rest.end());
      break;
    }
    Apply({option, rest.empty() ? "" : rest.front()}, options);
  }
  if (options.command.empty()) throw std::invalid_argument("no command to run");
  return options;
}

std::string Usage() {
  return "Usage: zemba-sim [OPTION...] -- COMMAND [ARG...]\n"
         "Runs COMMAND with simulated tokens attached, and exits with its status.\n"
         "\n"
         "  --transport NAME  " +
         Listed(TransportNames()) + " (default: the first)\n" +
         "  --profile NAME    the kind of new tokens: " + Listed(ProfileNames()) + "\n" +
         "  --tokens N        how many tokens (default: 1)\n"
         "  --state DIR       load the tokens from DIR if they are there; keep changes there\n"
         "  --trace FILE      append each command and its status word to FILE\n"
         "  --unplug-after N  each token carries out N commands and is then gone\n"
         "  --help            show this text\n";
}

}  // namespace sim
