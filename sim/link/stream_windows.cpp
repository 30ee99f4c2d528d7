#include <windows.h>

#include "sim/link/stream.h"

namespace sim {

std::unique_ptr<Stream> Stream::Connect(const char* run) {
  do {
    HANDLE pipe =
        CreateFileA(run, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      DWORD mode = PIPE_READMODE_MESSAGE;
      SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
      return std::make_unique<Stream>(reinterpret_cast<intptr_t>(pipe));
    }
  } while (GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeA(run, NMPWAIT_USE_DEFAULT_WAIT));
  return nullptr;
}

Stream::~Stream() { CloseHandle(reinterpret_cast<HANDLE>(native_)); }

bool Stream::Send(const Message& message) {
  const View bytes = message.Bytes();
  DWORD moved = 0;
  return WriteFile(reinterpret_cast<HANDLE>(native_), bytes.data(), bytes.size(), &moved, nullptr);
}

std::optional<Message> Stream::Receive() {
  for (Buffer bytes;;) {
    uint8_t piece[4096];
    DWORD moved = 0;
    const bool whole =
        ReadFile(reinterpret_cast<HANDLE>(native_), piece, sizeof piece, &moved, nullptr);
    if (!whole && GetLastError() != ERROR_MORE_DATA) return std::nullopt;
    bytes.insert(bytes.end(), piece, piece + moved);
    if (whole) return Message::FromBytes(std::move(bytes));
  }
}

}  // namespace sim
