#include "crypto/lifetime.h"

#include <openssl/crypto.h>

namespace Zemba {

void Crypto_EndThread() { OPENSSL_thread_stop(); }

void Crypto_EndLibrary() { OPENSSL_cleanup(); }

}  // namespace Zemba
