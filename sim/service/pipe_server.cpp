#include "sim/service/pipe_server.h"

#include <stdexcept>

namespace sim {
namespace {

constexpr DWORD kPieceSize = 0x4000;
constexpr DWORD kClientWaitMs = 10000;
constexpr DWORD kExitCheckMs = 20;

}  // namespace

PipeServer::PipeServer() : port_(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1)) {
  if (port_ == nullptr) throw std::runtime_error("cannot create a completion port");
}

PipeServer::~PipeServer() {
  for (Instance& instance : instances_) {
    DWORD moved = 0;
    if (CancelIoEx(instance.pipe, &instance)) {
      GetOverlappedResult(instance.pipe, &instance, &moved, TRUE);
    }
    CloseHandle(instance.pipe);
  }
  CloseHandle(port_);
}

void PipeServer::Listen(const std::string& name, std::function<Conversation()> greet) {
  if (greeters_.emplace(name, std::move(greet)).second) {
    AddInstance(name, FILE_FLAG_FIRST_PIPE_INSTANCE);
  }
}

void PipeServer::ServeUntil(HANDLE process) {
  while (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    DWORD moved = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* ended = nullptr;
    const bool done = GetQueuedCompletionStatus(port_, &moved, &key, &ended, kExitCheckMs);
    if (ended == nullptr) continue;
    Advance(*static_cast<Instance*>(ended), done ? ERROR_SUCCESS : GetLastError(), moved);
  }
}

void PipeServer::AddInstance(const std::string& name, DWORD flags) {
  HANDLE pipe =
      CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | flags,
                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, PIPE_UNLIMITED_INSTANCES,
                       kPieceSize, kPieceSize, kClientWaitMs, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot create " + name + "; is another device service running?");
  }
  CreateIoCompletionPort(pipe, port_, 0, 0);
  Instance& instance =
      instances_.emplace_back(Instance{{}, name, pipe, Instance::Step::kConnecting});
  // The port hears nothing of a client that was quicker than this call.
  if (!ConnectNamedPipe(pipe, &instance) && GetLastError() != ERROR_IO_PENDING) {
    PostQueuedCompletionStatus(port_, 0, 0, &instance);
  }
}

void PipeServer::Advance(Instance& instance, DWORD error, DWORD moved) {
  switch (instance.step) {
    case Instance::Step::kConnecting:
      AddInstance(instance.name, 0);
      instance.conversation = greeters_.at(instance.name)();
      return Read(instance);
    case Instance::Step::kReading:
      instance.bytes.resize(instance.bytes.size() - kPieceSize + moved);
      if (error == ERROR_MORE_DATA) return Read(instance);
      return error == ERROR_SUCCESS ? Answer(instance) : HangUp(instance);
    case Instance::Step::kWriting:
      instance.bytes.clear();
      return error == ERROR_SUCCESS ? Read(instance) : HangUp(instance);
  }
}

void PipeServer::Read(Instance& instance) {
  const size_t received = instance.bytes.size();
  instance.bytes.resize(received + kPieceSize);
  instance.step = Instance::Step::kReading;
  HangUpUnlessStarted(
      instance, ReadFile(instance.pipe, &instance.bytes[received], kPieceSize, nullptr, &instance));
}

void PipeServer::Answer(Instance& instance) {
  std::optional<Buffer> reply = instance.conversation(instance.bytes);
  if (!reply) return HangUp(instance);
  instance.bytes = *std::move(reply);
  instance.step = Instance::Step::kWriting;
  HangUpUnlessStarted(instance, WriteFile(instance.pipe, instance.bytes.data(),
                                          instance.bytes.size(), nullptr, &instance));
}

void PipeServer::HangUpUnlessStarted(Instance& instance, bool done) {
  const DWORD error = GetLastError();
  if (!done && error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) HangUp(instance);
}

void PipeServer::HangUp(Instance& instance) {
  CloseHandle(instance.pipe);
  instances_.remove_if([gone = &instance](const Instance& other) { return &other == gone; });
}

}  // namespace sim
