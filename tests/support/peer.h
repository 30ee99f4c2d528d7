// A second process of the test program, which answers one line with one line.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace test {

class Peer {
 public:
  Peer();
#ifndef _WIN32
  // Another program, which answers on its standard output what its standard input asks.
  Peer(const std::string& program, const std::string& argument);
#endif
  // Waits for the process to end.
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void Tell(const std::string& request);
  // "gone" if the process has died.
  std::string Hear();

  std::string Ask(const std::string& request) {
    Tell(request);
    return Hear();
  }

  void Kill();

 private:
  intptr_t process_ = 0;
  FILE* requests_ = nullptr;
  FILE* answers_ = nullptr;
};

// A request is a verb, and after a space its argument.
using PeerRole = std::function<std::string(const std::string& verb, const std::string& argument)>;

// The main() of a program with peers: runs the tests, or in a peer `role`.
int RunTestsOrPeer(int argc, char** argv, const PeerRole& role);

}  // namespace test
