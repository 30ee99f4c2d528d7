#include "crypto/random.h"

#include <openssl/rand.h>

#include "sm2_alg/libcrypto.h"

namespace Zemba {

int Crypto_SeedAndRandom(Bytes seed, MutableBytes out) {
  const ErrorScope errors;
  if (seed.size() > kMaxInputSize || out.size() > kMaxInputSize) return 0;
  if (!seed.empty()) RAND_seed(seed.data(), IntSize(seed));
  return out.empty() || RAND_bytes(out.data(), IntSize(out)) == 1;
}

}  // namespace Zemba
