#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <string>

#include "sim/link/socket.h"
#include "sim/link/stream.h"

namespace sim {
namespace {

// Signals of the host interrupt our calls too.
template <typename Call>
auto Retrying(const Call& call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// An address holds about 100 characters, so it leads through a descriptor of the folder.
Descriptor NewSocket(const char* folder, decltype(&connect) attach) {
  const Descriptor place(open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!place) return {};
  sockaddr_un address{.sun_family = AF_UNIX};
  const std::string path = "/proc/self/fd/" + std::to_string(place.Get()) + "/tokens";
  path.copy(address.sun_path, sizeof address.sun_path - 1);

  Descriptor end(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const auto call = [&] {
    return attach(end.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  };
  if (!end || Retrying(call) != 0) return {};
  return end;
}

bool ReadAll(intptr_t end, std::span<uint8_t> rest) {
  while (!rest.empty()) {
    const ssize_t moved =
        Retrying([&] { return recv(static_cast<int>(end), rest.data(), rest.size(), 0); });
    if (moved <= 0) return false;
    rest = rest.subspan(moved);
  }
  return true;
}

bool WriteAll(intptr_t end, View rest) {
  while (!rest.empty()) {
    const ssize_t moved = Retrying(
        [&] { return send(static_cast<int>(end), rest.data(), rest.size(), MSG_NOSIGNAL); });
    if (moved <= 0) return false;
    rest = rest.subspan(moved);
  }
  return true;
}

}  // namespace

Descriptor ListenInFolder(const char* folder) {
  Descriptor listener = NewSocket(folder, bind);
  if (!listener || listen(listener.Get(), SOMAXCONN) != 0) return {};
  return listener;
}

std::unique_ptr<Stream> Stream::Connect(const char* run) {
  Descriptor end = NewSocket(run, connect);
  return end ? std::make_unique<Stream>(end.Release()) : nullptr;
}

Stream::~Stream() { close(static_cast<int>(native_)); }

// A socket carries bytes, so each message travels behind its length.
bool Stream::Send(const Message& message) {
  return WriteAll(native_, Message(message.Bytes()).Bytes());
}

std::optional<Message> Stream::Receive() {
  uint32_t size = 0;
  if (!ReadAll(native_, {reinterpret_cast<uint8_t*>(&size), sizeof size})) return std::nullopt;
  Buffer bytes(size);
  if (!ReadAll(native_, bytes)) return std::nullopt;
  return Message::FromBytes(std::move(bytes));
}

}  // namespace sim
