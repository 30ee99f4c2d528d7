// A small host: prints the names of all tokens, then sends each argument (hexadecimal) to the
// first and prints the reply, or "gone".
#include <iostream>

#include "common/text.h"
#include "driver/transport/transport.h"
#include "tests/support/hex.h"

int main(int argc, char** argv) {
  using namespace Zemba;
  std::vector<char> list(4096);
  EnumerateAllTransports(list.data(), list.size());
  for (const std::string& name : SplitMultiString(list)) std::cout << name << '\n';

  TokenDeviceContext ctx{};
  OpenDeviceByName(&ctx, list.data());
  const CTransportChannel channel(&ctx);
  for (const char* command : std::span(argv + 1, argv + argc)) {
    ByteVector reply(2048);
    uint32_t length = Size32(reply);
    const bool answered = channel.Transmit(test::Hex(command), reply.data(), &length) == kOk;
    std::cout << (answered ? test::ToHex(Bytes(reply).first(length)) : "gone") << '\n';
  }
  channel.Close();
}
