// The algorithms on their own, as rows of any file may need them for a peer.
#pragma once

#include "bench/table.h"
#include "crypto/soft_cipher.h"

namespace bench {

enum Direction { kDecrypt, kEncrypt };

// Over kBufferSize bytes, through the adapters.
Step OurSm3();
Setup OurCipher(Zemba::SoftCipherId id, Direction direction);

// Of a digest, with a key and a context that are ready.
Step LibcryptoSm2Sign();

}  // namespace bench
