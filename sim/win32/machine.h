// What the simulated Windows answers in this process. Tests change it while no other thread runs.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct RegistryValue {
  DWORD type;  // REG_NONE: there is no such value
  std::string bytes;
};

struct Machine {
  DWORD platform = VER_PLATFORM_WIN32_NT;
  DWORD major_version = 6;
  DWORD minor_version = 2;
  bool wow64 = false;

  bool administrator = false;
  // Winlogon's "allocatecdroms". Unless it is set here, it suits the transport of the tokens.
  std::optional<RegistryValue> allocate_cdroms;

  DWORD own_session = 1;
  std::vector<DWORD> sessions = {0, 1};
  bool can_create_mappings = true;

  std::set<std::string> missing_modules;                  // LoadLibraryA fails for these names
  std::set<std::pair<std::string, std::string>> windows;  // class and title
  std::vector<std::string> started;                       // what WinExec was given
  UINT start_result = 33;                                 // and what it answers

  // Given the milliseconds of a Sleep or of a time-out, returns how many really pass.
  std::function<DWORD(DWORD)> shorten_wait;
};

Machine& ThisMachine();

// Access to the machine for one test, which leaves it as new.
class ScopedMachine {
 public:
  ScopedMachine() = default;
  ~ScopedMachine() { ThisMachine() = {}; }
  ScopedMachine(const ScopedMachine&) = delete;
  ScopedMachine& operator=(const ScopedMachine&) = delete;

  Machine* operator->() const { return &ThisMachine(); }
};

}  // namespace sim
