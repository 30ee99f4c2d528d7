// Tokens behind the device service, which serves each on a named pipe and their list on another.
#include <windows.h>

#include <string>
#include <string_view>

#include "common/secret.h"
#include "common/text.h"
#include "driver/transport/name_list.h"
#include "driver/transport/operations.h"

namespace Zemba {
namespace {

constexpr std::string_view kPipePrefix = R"(\\.\pipe\ZembaK7RW_Pipe00_Device_)";
constexpr size_t kNamePrefixLength = 4;  // of a device name; its pipe's name leaves these out

constexpr int kAttempts = 5;
constexpr DWORD kListTimeoutMs = 10000;
constexpr DWORD kBusyPauseMs = 500;

std::string PipeName(std::string_view suffix) { return std::string(kPipePrefix).append(suffix); }

// The start of the service's list, as much as `list` holds.
std::span<const char> FetchList(std::span<char> list) {
  const std::string pipe = PipeName("List");
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    char request[] = "DeviceListA";
    DWORD received = 0;
    if (CallNamedPipeA(pipe.c_str(), request, sizeof request, list.data(),
                       static_cast<DWORD>(list.size()), &received, kListTimeoutMs)) {
      return AtMost(list, received);
    }
    const DWORD error = GetLastError();
    if (error == ERROR_MORE_DATA) return list;
    if (error != ERROR_PIPE_BUSY) break;
    Sleep(kBusyPauseMs);
  }
  return {};
}

HANDLE Connect(const std::string& pipe) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    HANDLE client = CreateFileA(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (client != INVALID_HANDLE_VALUE) return client;
    if (GetLastError() != ERROR_PIPE_BUSY) break;
    if (!WaitNamedPipeA(pipe.c_str(), NMPWAIT_USE_DEFAULT_WAIT)) break;
  }
  return nullptr;
}

// Left in the pipe, the rest of a reply would pass for the reply to the next command.
void DiscardRestOfReply(HANDLE pipe) {
  SecretArray<256> rest;
  DWORD received = 0;
  while (!ReadFile(pipe, rest.data(), Size32(rest), &received, nullptr)) {
    if (GetLastError() != ERROR_MORE_DATA) return;
  }
}

uint32_t PipeEnumerate(char* names, uint32_t size) {
  const std::span<char> list(names, size);
  WriteNameList(list, SplitMultiString(FetchList(list)));
  return kOk;
}

uint32_t PipeProbe(const char*) { return kOk; }

uint32_t PipeOpen(const char* name, TokenDeviceContext* ctx) {
  const std::string_view device(name);
  ctx->handle = device.size() >= kNamePrefixLength
                    ? Connect(PipeName(device.substr(kNamePrefixLength)))
                    : nullptr;
  if (ctx->handle == nullptr) return kErrCannotOpen;
  // Read as bytes, a reply that is too long would be cut short without an error. A pipe that
  // knows no messages refuses, and serves all the same.
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(ctx->handle, &mode, nullptr, nullptr);
  ctx->flags |= kContextOpenPerOperation;
  return kOk;
}

uint32_t PipeClose(TokenDeviceContext* ctx) { return CloseDeviceFile(ctx); }

uint32_t PipeTransmit(const uint8_t* command, uint32_t length, uint8_t* reply,
                      uint32_t* reply_length, TokenDeviceContext* ctx) {
  DWORD moved = 0;
  if (!WriteFile(ctx->handle, command, length, &moved, nullptr)) return GetLastError();
  if (!ReadFile(ctx->handle, reply, *reply_length, &moved, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_MORE_DATA) DiscardRestOfReply(ctx->handle);
    return error;
  }
  if (moved > *reply_length) return kErrNotTransacted;
  *reply_length = moved;
  return kOk;
}

uint32_t PipeReset(uint32_t flags, uint8_t* reply, uint32_t* reply_length,
                   TokenDeviceContext* ctx) {
  return ResetDeviceFile(PipeTransmit, flags, reply, reply_length, ctx);
}

}  // namespace

const TransportOps PipeTransport = {PipeEnumerate, PipeProbe, PipeOpen,
                                    PipeReset,     PipeClose, PipeTransmit};

}  // namespace Zemba
