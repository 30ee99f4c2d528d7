// For a module that has libcrypto linked in. A shared libcrypto sees to both itself, and is the
// host's too.
#pragma once

namespace Zemba {

// Frees what libcrypto keeps for the calling thread.
void Crypto_EndThread();

// Frees all that it keeps. Nothing may use it afterwards.
void Crypto_EndLibrary();

}  // namespace Zemba
