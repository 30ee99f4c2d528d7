// Random bytes that are fit for keys.
#pragma once

#include "common/bytes.h"

namespace Zemba {

// Mixes `seed` into the generator, then fills `out`. Either may be empty. Returns 1, or 0.
int Crypto_SeedAndRandom(Bytes seed, MutableBytes out);

}  // namespace Zemba
