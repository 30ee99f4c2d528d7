#include "sim/link/stream.h"

#ifndef _WIN32
#include <pthread.h>
#endif

#include <cstdlib>
#include <mutex>

#include "sim/link/environment.h"
#include "sim/link/lasting.h"

namespace sim {
namespace {

struct Connection {
  Connection();

  std::mutex mutex;
  std::unique_ptr<Stream> stream;
};

SIM_LASTING Connection connection;

// A child that went on with the connection of its parent would take some of its replies.
Connection::Connection() {
#ifndef _WIN32
  pthread_atfork([] { connection.mutex.lock(); }, [] { connection.mutex.unlock(); },
                 [] {
                   connection.stream.reset();
                   connection.mutex.unlock();
                 });
#endif
}

}  // namespace

std::optional<Message> AskService(const Message& request) {
  const std::lock_guard lock(connection.mutex);
  std::unique_ptr<Stream>& stream = connection.stream;
  if (!stream) {
    if (const char* run = std::getenv(kRunVariable)) stream = Stream::Connect(run);
  }
  std::optional<Message> reply;
  if (stream && stream->Send(request)) reply = stream->Receive();
  if (!reply) stream.reset();
  return reply;
}

}  // namespace sim
