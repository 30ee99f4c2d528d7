// What zemba-sim tells the programs that it runs.
#pragma once

namespace sim {

// Where the run is reached: on Linux its private folder, on Windows its pipe.
inline constexpr char kRunVariable[] = "ZEMBA_SIM";

// The folder of the modules that stand in for outside ones, such as the PIN pad's.
inline constexpr char kModulesVariable[] = "ZEMBA_SIM_MODULES";

}  // namespace sim
