/*
 * Runs a second process joined to the test by two pipes, one for requests and one for answers,
 * each carrying a line at a time. The constructor starts the program with an option that makes
 * RunTestsOrPeer loop over requests instead of running tests. Tell and Hear must alternate to keep
 * answers matched to requests. The loop ends when its input does, which is how the destructor
 * stops it.
 */
#include "tests/support/peer.h"

#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <stdexcept>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace test {
namespace {

constexpr char kPeerOption[] = "--peer";

void Require(bool done) {
  if (!done) throw std::runtime_error("cannot start a peer");
}

}  // namespace

#ifdef _WIN32

Peer::Peer() {
  std::array<int, 2> to{};
  std::array<int, 2> from{};
  // Neither pipe is inherited by default. A child holding a copy of the write end of its own
  // requests would never see them end, and the destructor would wait forever.
  Require(_pipe(to.data(), 4096, _O_NOINHERIT) == 0 && _pipe(from.data(), 4096, _O_NOINHERIT) == 0);
  STARTUPINFOA startup = {.cb = sizeof startup,
                          .dwFlags = STARTF_USESTDHANDLES,
                          .hStdInput = reinterpret_cast<HANDLE>(_get_osfhandle(to[0])),
                          .hStdOutput = reinterpret_cast<HANDLE>(_get_osfhandle(from[1]))};
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput}) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  std::array<char, MAX_PATH> program{};
  GetModuleFileNameA(nullptr, program.data(), MAX_PATH);
  std::string command = std::string("test ") + kPeerOption;
  PROCESS_INFORMATION process;
  Require(CreateProcessA(program.data(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                         nullptr, &startup, &process));
  CloseHandle(process.hThread);
  process_ = reinterpret_cast<intptr_t>(process.hProcess);
  // With the child's ends closed here, its death leaves no writer on the answers, so Hear meets
  // the end of file.
  _close(to[0]);
  _close(from[1]);
  requests_ = _fdopen(to[1], "w");
  answers_ = _fdopen(from[0], "r");
}

Peer::~Peer() {
  // This must come before the wait: the peer leaves its loop only at the end of its input.
  std::fclose(requests_);
  WaitForSingleObject(reinterpret_cast<HANDLE>(process_), INFINITE);
  CloseHandle(reinterpret_cast<HANDLE>(process_));
  std::fclose(answers_);
}

void Peer::Kill() { TerminateProcess(reinterpret_cast<HANDLE>(process_), 0); }

#else

Peer::Peer() : Peer("/proc/self/exe", kPeerOption) {}

Peer::Peer(const std::string& program, const std::string& argument) {
  std::array<int, 2> to{};
  std::array<int, 2> from{};
  Require(pipe2(to.data(), O_CLOEXEC) == 0 && pipe2(from.data(), O_CLOEXEC) == 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates do not carry O_CLOEXEC, so just these two descriptors of the pipes outlive the
  // exec.
  posix_spawn_file_actions_adddup2(&actions, to[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from[1], STDOUT_FILENO);
  std::string name = program;
  std::string option = argument;
  const std::array<char*, 3> arguments = {name.data(), option.data(), nullptr};
  pid_t process = 0;
  Require(posix_spawn(&process, name.c_str(), &actions, nullptr, arguments.data(), environ) == 0);
  posix_spawn_file_actions_destroy(&actions);
  process_ = process;
  close(to[0]);
  close(from[1]);
  requests_ = fdopen(to[1], "w");
  answers_ = fdopen(from[0], "r");
}

Peer::~Peer() {
  std::fclose(requests_);
  int status = 0;
  waitpid(static_cast<pid_t>(process_), &status, 0);
  // A sanitizer may have its say only when the process ends.
  EXPECT_TRUE(status == 0 || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
  std::fclose(answers_);
}

void Peer::Kill() { kill(static_cast<pid_t>(process_), SIGKILL); }

#endif

void Peer::Tell(const std::string& request) {
  std::fprintf(requests_, "%s\n", request.c_str());
  std::fflush(requests_);
}

// A line cut off by the peer's death is dropped and gives "gone" too.
std::string Peer::Hear() {
  std::string line;
  for (int c = 0; (c = std::fgetc(answers_)) != '\n';) {
    if (c == EOF) return "gone";
    line += static_cast<char>(c);
  }
  return line;
}

int RunTestsOrPeer(int argc, char** argv, const PeerRole& role) {
  if (argc != 2 || std::string(argv[1]) != kPeerOption) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  }
  // What a peer's own checks print must not get among its answers.
  FILE* answers = fdopen(dup(fileno(stdout)), "w");
  dup2(fileno(stderr), fileno(stdout));
  for (std::string line; std::getline(std::cin, line);) {
    // "sign ab cd" splits at 4 into "sign" and "ab cd". Without a space, as in "quit", both bounds
    // fall back to the line's size and the argument is empty.
    const size_t space = std::min(line.find(' '), line.size());
    const std::string answer =
        role(line.substr(0, space), line.substr(std::min(space + 1, line.size())));
    // An answer must not contain a newline, or the next Hear would get its remainder.
    std::fprintf(answers, "%s\n", answer.c_str());
    std::fflush(answers);
  }
  return 0;
}

}  // namespace test
