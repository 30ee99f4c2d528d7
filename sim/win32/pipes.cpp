// The message pipes of the device service.
#include <deque>

#include "sim/link/device_names.h"
#include "sim/link/wire.h"
#include "sim/win32/devices.h"

namespace sim {
namespace {

class PipeDevice : public Device {
 public:
  using Device::Device;

  DWORD Write(View bytes) override {
    Buffer command(bytes.begin(), bytes.end());
    if (const DWORD error = PassWire(Transfer::kPipeOut, command)) return error;
    std::optional<Buffer> reply = Transmit(command);
    if (reply) replies_.push_back({*std::move(reply)});
    return ERROR_SUCCESS;
  }

  // The service closes the pipe of a token that is gone.
  DWORD Read(std::span<uint8_t> to, DWORD* moved) override {
    if (replies_.empty()) return ERROR_BROKEN_PIPE;
    Reply reply = std::move(replies_.front());
    replies_.pop_front();
    if (reply.taken == 0) {
      if (const DWORD error = PassWire(Transfer::kPipeIn, reply.bytes)) return error;
    }
    *moved = CopySome(View(reply.bytes).subspan(reply.taken), to);
    reply.taken += *moved;
    if (reply.taken == reply.bytes.size()) return ERROR_SUCCESS;
    replies_.push_front(std::move(reply));
    return reads_messages ? ERROR_MORE_DATA : ERROR_SUCCESS;
  }

  bool reads_messages = false;

 private:
  struct Reply {
    Buffer bytes;
    size_t taken = 0;
  };
  std::deque<Reply> replies_;
};

}  // namespace

std::shared_ptr<Device> NewPipeDevice(Stay stay) { return std::make_shared<PipeDevice>(stay); }

}  // namespace sim

using namespace sim;

BOOL CallNamedPipeA(const char* name, void* request, DWORD request_size, void* reply,
                    DWORD reply_size, DWORD* moved, DWORD) {
  if (const DWORD error = PassWire(Transfer::kOpen, name)) return Fail(error);
  if (name != kListPipe) return Fail(ERROR_FILE_NOT_FOUND);
  const std::string_view text(static_cast<const char*>(request), request_size);
  if (const DWORD error = PassWire(Transfer::kPipeOut, text)) return Fail(error);
  if (text != kListRequest) return Fail(ERROR_BROKEN_PIPE);

  Buffer list = NameList(CurrentLink().List(), Transport::kPipe);
  if (const DWORD error = PassWire(Transfer::kPipeList, list)) return Fail(error);
  *moved = CopySome(list, AsBytes(reply, reply_size));
  return *moved == list.size() ? TRUE : Fail(ERROR_MORE_DATA);
}

BOOL WaitNamedPipeA(const char* name, DWORD) {
  return FindDevice(CurrentLink().List(), name) ? TRUE : Fail(ERROR_FILE_NOT_FOUND);
}

BOOL SetNamedPipeHandleState(HANDLE handle, DWORD* mode, DWORD*, DWORD*) {
  const auto pipe = Find<PipeDevice>(handle);
  if (pipe) pipe->reads_messages = (*mode & PIPE_READMODE_MESSAGE) != 0;
  return pipe != nullptr;
}
