// Real named pipes that carry messages, for the Windows build. All are served by one thread: under
// qemu, a Wine process can crash when threads start together or are still running at its end.
#pragma once

#include <windows.h>

#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>

#include "sim/token/token_state.h"

namespace sim {

class PipeServer {
 public:
  // Answers the messages of one client. No answer hangs up.
  using Conversation = std::function<std::optional<Buffer>(const Buffer& request)>;

  PipeServer();
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Calls `greet` for each client. Does nothing if the pipe is served already, and throws if it
  // is another program's.
  void Listen(const std::string& name, std::function<Conversation()> greet);

  void ServeUntil(HANDLE process);

 private:
  // Each has exactly one operation under way, whose end arrives at the completion port.
  struct Instance : OVERLAPPED {
    enum class Step { kConnecting, kReading, kWriting };

    std::string name;
    HANDLE pipe;
    Step step;
    Conversation conversation;
    Buffer bytes;  // the request so far, and then its reply
  };

  void AddInstance(const std::string& name, DWORD flags);
  void Advance(Instance& instance, DWORD error, DWORD moved);
  void Read(Instance& instance);
  void Answer(Instance& instance);
  void HangUpUnlessStarted(Instance& instance, bool done);
  void HangUp(Instance& instance);

  HANDLE port_;
  std::map<std::string, std::function<Conversation()>> greeters_;
  std::list<Instance> instances_;
};

}  // namespace sim
