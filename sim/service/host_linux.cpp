#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

#include "sim/link/environment.h"
#include "sim/link/socket.h"
#include "sim/link/stream.h"
#include "sim/service/host.h"
#include "sim/service/requests.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

constexpr int kExitBySignal = 128;

std::system_error SystemError(const std::string& what) {
  return {errno, std::generic_category(), what};
}

// Holds the socket and the named objects. Only this user can enter it.
class RunFolder {
 public:
  RunFolder() : path_(fs::absolute(fs::temp_directory_path() / "zemba-sim.XXXXXX")) {
    if (mkdtemp(path_.data()) == nullptr) throw SystemError("cannot make " + path_);
  }
  ~RunFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }

  const char* Path() const { return path_.c_str(); }

 private:
  std::string path_;
};

void ServeProcess(int connection, Rack& rack) {
  Stream stream(connection);
  while (std::optional<Message> request = stream.Receive()) {
    if (!stream.Send(AnswerRequest(rack, *std::move(request)))) return;
  }
}

void AcceptProcesses(const Descriptor& listener, Rack& rack) {
  for (;;) {
    const int connection = accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // until a descriptor is free
      continue;
    }
    std::thread(ServeProcess, connection, std::ref(rack)).detach();
  }
}

sigset_t AwaitedSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int number : {SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) {
    sigaddset(&signals, number);
  }
  return signals;
}

// Returns an errno.
int Spawn(std::vector<std::string> command, const sigset_t& mask, pid_t* child) {
  std::vector<char*> arguments(command.size() + 1);
  for (size_t i = 0; i < command.size(); ++i) arguments[i] = command[i].data();
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setsigmask(&attributes, &mask);
  const int error =
      posix_spawnp(child, command[0].c_str(), nullptr, &attributes, arguments.data(), environ);
  posix_spawnattr_destroy(&attributes);
  return error;
}

// The command decides what a signal means, and keeps its tokens while it winds up. A signal from
// the terminal has reached it already.
int AwaitExit(pid_t child, const sigset_t& signals) {
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    siginfo_t info;
    const int number = sigwaitinfo(&signals, &info);
    if (number > 0 && number != SIGCHLD && info.si_code != SI_KERNEL) kill(child, number);
  }
  return WIFSIGNALED(status) ? kExitBySignal + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

std::vector<Transport> Transports() {
  return {Transport::kHid, Transport::kScsi, Transport::kPipe, Transport::kPcsc};
}

int RunHost(const std::vector<std::string>& command, Rack& rack) {
  const sigset_t signals = AwaitedSignals();
  sigset_t blocked = signals;
  sigaddset(&blocked, SIGPIPE);  // a trace whose reader has left must not end the run
  sigset_t original_mask;
  pthread_sigmask(SIG_BLOCK, &blocked, &original_mask);
  signal(SIGCHLD, SIG_DFL);

  const RunFolder folder;
  Descriptor listener = ListenInFolder(folder.Path());
  if (!listener) throw SystemError(std::string("cannot listen in ") + folder.Path());
  const fs::path modules = fs::read_symlink("/proc/self/exe").replace_filename("bin");
  setenv(kRunVariable, folder.Path(), 1);
  setenv(kModulesVariable, modules.c_str(), 1);

  pid_t child = 0;
  if (const int error = Spawn(command, original_mask, &child); error != 0) {
    std::cerr << "zemba-sim: cannot run " << command[0] << ": " << std::strerror(error) << '\n';
    return error == ENOENT ? kExitNotFound : kExitCannotRun;
  }
  std::thread(AcceptProcesses, std::move(listener), std::ref(rack)).detach();
  return AwaitExit(child, signals);
}

}  // namespace sim
