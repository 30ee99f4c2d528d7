// zemba-sim: runs a program with simulated tokens attached.
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "sim/service/host.h"
#include "sim/service/options.h"
#include "sim/service/rack.h"

namespace sim {
namespace {

// Threads may still be serving, so the process ends without destroying what they use.
[[noreturn]] void Run(const Options& options) {
  Rack rack(options);
  const int status = RunHost(options.command, rack);
  rack.Close();
  std::_Exit(status);
}

}  // namespace
}  // namespace sim

int main(int argc, char** argv) {
  try {
    const sim::Options options = sim::ParseOptions({argv + 1, argv + argc});
    if (!options.help) sim::Run(options);
    std::cout << sim::Usage();
    return EXIT_SUCCESS;
  } catch (const std::invalid_argument& error) {
    std::cerr << "zemba-sim: " << error.what() << "\nTry 'zemba-sim --help'.\n";
  } catch (const std::exception& error) {
    std::cerr << "zemba-sim: " << error.what() << '\n';
  }
  return sim::kExitOwnFailure;
}
