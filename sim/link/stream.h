// A connection between zemba-sim and one process: a socket on Linux, a pipe on Windows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "sim/link/message.h"

namespace sim {

class Stream {
 public:
  // Takes over a descriptor or a handle.
  explicit Stream(intptr_t native) : native_(native) {}
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // To the run that kRunVariable names. Null if it cannot be reached.
  static std::unique_ptr<Stream> Connect(const char* run);

  bool Send(const Message& message);
  std::optional<Message> Receive();

 private:
  intptr_t native_;
};

// One request and its reply, over the connection that the threads of this process share.
std::optional<Message> AskService(const Message& request);

}  // namespace sim
