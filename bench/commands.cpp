// A real token takes milliseconds for each command, so their count is what a user feels.

#include <cstdio>
#include <functional>
#include <string>

#include "bench/host.h"
#include "sim/control/control.h"

namespace {

using namespace bench;
using test::Buffer;

// The second call is the steady state.
void Count(const char* operation, size_t target, const std::function<ULONG()>& call) {
  Require(call());
  // Taking the trace here throws away the commands of the first call, so that the size below holds
  // those of the second alone. A count above the target is marked but does not change the exit
  // code.
  sim::TakeTrace();
  Require(call());
  const size_t commands = sim::TakeTrace().size();
  std::printf("%-40s %8zu %8zu%s\n", operation, commands, target,
              commands > target ? "  over" : "");
}

}  // namespace

int main() {
  const Host host;
  const Buffer data = test::Pattern(32);
  Buffer out(256);
  ULONG length = 0;
  // The exports take the room through this variable and leave the used length in it. Each call
  // must therefore set it back to 256, just enough for a signature of RSA-2048.
  const auto room = [&] { return &(length = test::SizeOf(out)); };
  std::printf("%-40s %8s %8s\n", "", "commands", "at most");

  HCONTAINER sm2 = host.NewKey("sm2", 256);
  HCONTAINER rsa = host.NewKey("rsa", 2048);
  ECCSIGNATUREBLOB signature;
  Count("SM2 signature", 7, [&] { return SKF_ECCSignData(sm2, data.data(), 32, &signature); });
  Count("RSA signature", 7,
        [&] { return SKF_RSASignData(rsa, data.data(), 32, out.data(), room()); });

  // File "1" is read when it is alone and again among 30, which shows whether the count grows with
  // the number of files.
  for (int files = 1; files <= 30; ++files) {
    const std::string name = std::to_string(files);
    Require(
        SKF_CreateFile(host.app, name.c_str(), 32, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT));
    Require(SKF_WriteFile(host.app, name.c_str(), 0, data.data(), 32));
    if (files != 1 && files != 30) continue;
    Count(("reading a public file, one of " + name).c_str(), 1,
          [&] { return SKF_ReadFile(host.app, "1", 0, 32, out.data(), room()); });
  }

  const ECCPUBLICKEYBLOB key = test::PublicBlob(test::Party::Of(sm2)->sm2.value());
  Count("software cipher", 0, [&] {
    return SKF_Encrypt(host.NewSm4Cipher(SGD_SM4_CBC), data.data(), 32, out.data(), room());
  });
  Count("digest", 0,
        [&] { return SKF_Digest(host.NewSm3Digest(), data.data(), 32, out.data(), room()); });
  // This checks the signature that the SM2 count above left behind, so it must come after it.
  Count("verification", 0,
        [&] { return SKF_ECCVerify(host.device, &key, data.data(), 32, &signature); });
}
