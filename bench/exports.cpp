// What the exports cost on top of the work itself. The token's time is zemba-sim's, not ours; that
// of the simulated Windows under the library is counted.

#include "bench/algorithms.h"
#include "bench/host.h"

namespace bench {
namespace {

using test::Buffer;

const Buffer kData = test::Pattern(kBufferSize);

const Host& TheHost() {
  static const Host host;
  return host;
}

Step Sm3() {
  return [digest = TheHost().NewSm3Digest()] {
    return SKF_DigestUpdate(digest, kData.data(), kBufferSize) == SAR_OK;
  };
}

Setup Sm4(ULONG algorithm) {
  return [algorithm]() -> Step {
    return [key = TheHost().NewSm4Cipher(algorithm), out = Buffer(kBufferSize)]() mutable {
      ULONG length = kBufferSize;
      return SKF_EncryptUpdate(key, kData.data(), kBufferSize, out.data(), &length) == SAR_OK;
    };
  };
}

Step SignOnToken() {
  static HCONTAINER container = TheHost().NewKey("bench", 256);
  return [] {
    ECCSIGNATUREBLOB signature;
    return SKF_ECCSignData(container, kData.data(), 32, &signature) == SAR_OK;
  };
}

const Rows kRows = {
    {"SM3, exports", kBufferSize, Sm3, "ours, direct", OurSm3, 0.95},
    {"SM4-ECB, exports", kBufferSize, Sm4(SGD_SM4_ECB), "ours, direct",
     OurCipher(Zemba::kCipherSm4Ecb, kEncrypt), 0.95},
    {"SM4-CBC, exports", kBufferSize, Sm4(SGD_SM4_CBC), "ours, direct",
     OurCipher(Zemba::kCipherSm4Cbc, kEncrypt), 0.95},
    {"SM2 on the token, own CPU", 0, SignOnToken, "libcrypto, software", LibcryptoSm2Sign, 1.0},
};

}  // namespace
}  // namespace bench
