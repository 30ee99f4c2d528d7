#include "driver/transport/operations.h"

#include <array>
#include <utility>

#include "common/win_handle.h"

namespace Zemba {
namespace {

constexpr std::array<uint8_t, 2> kStatusCommand = {0xFF, 0xFF};

UniqueHandle OpenShared(const char* path, DWORD file_flags) {
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, file_flags, nullptr);
  return UniqueHandle(file != INVALID_HANDLE_VALUE ? file : nullptr);
}

}  // namespace

uint32_t QueryStatus(TransmitOperation transmit, Bytes command, uint8_t* reply,
                     uint32_t* reply_length, TokenDeviceContext* ctx) {
  std::array<uint8_t, kStatusReplySize> status{};
  uint32_t length = kStatusReplySize;
  const uint32_t rc = transmit(command.data(), Size32(command), status.data(), &length, ctx);
  if (rc != kOk || reply == nullptr) return rc;
  CopyBytes({reply, kStatusReplySize}, Bytes(status).first(length));
  if (reply_length != nullptr) *reply_length = length;
  return kOk;
}

uint32_t ProbeDeviceFile(const char* path) { return OpenShared(path, 0) ? kOk : kErrDeviceAbsent; }

uint32_t OpenDeviceFile(const char* path, DWORD file_flags, TokenDeviceContext* ctx) {
  ctx->handle = OpenShared(path, file_flags).release();
  return ctx->handle != nullptr ? kOk : kErrCannotOpen;
}

uint32_t ResetDeviceFile(TransmitOperation transmit, uint32_t flags, uint8_t* reply,
                         uint32_t* reply_length, TokenDeviceContext* ctx) {
  if (flags & kResetReconnect) return kOk;
  return QueryStatus(transmit, kStatusCommand, reply, reply_length, ctx);
}

uint32_t CloseDeviceFile(TokenDeviceContext* ctx) {
  if (ctx->handle != nullptr) CloseHandle(std::exchange(ctx->handle, nullptr));
  return kOk;
}

}  // namespace Zemba
