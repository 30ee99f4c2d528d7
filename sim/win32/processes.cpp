// Other processes, as far as a process may ask whether they still run.
#include <signal.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <string>

#include "sim/win32/handles.h"

namespace sim {
namespace {

// One that has ended stays listed, as a zombie, until its parent has reaped it.
bool IsRunning(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/stat");
  std::string line;
  if (!std::getline(status, line)) return false;
  // The state follows the name, which is in parentheses and may hold any character.
  const size_t name_end = line.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= line.size()) return false;
  const char state = line[name_end + 2];
  return state != 'Z' && state != 'X';
}

// Signalled once the process has ended. A process that takes its id later is not told apart.
class Process : public Waitable {
 public:
  explicit Process(pid_t id) : id_(id) {}

  DWORD TryAcquire() override { return IsRunning(id_) ? WAIT_TIMEOUT : WAIT_OBJECT_0; }

 private:
  pid_t id_;
};

}  // namespace
}  // namespace sim

using namespace sim;

// Only the right to wait is granted. Ids 0 and beyond those of Linux would name groups of them.
HANDLE OpenProcess(DWORD rights, BOOL inherit, DWORD id) {
  if (rights != SYNCHRONIZE || inherit) return Fail<HANDLE>(ERROR_ACCESS_DENIED);
  if (id == 0 || id > INT_MAX) return Fail<HANDLE>(ERROR_INVALID_PARAMETER);
  const auto process = static_cast<pid_t>(id);
  if (kill(process, 0) != 0) {
    return Fail<HANDLE>(errno == ESRCH ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
  }
  return NewHandle(std::make_shared<Process>(process));
}
