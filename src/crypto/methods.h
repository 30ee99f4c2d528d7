// The libcrypto methods behind the numbers of digests and ciphers.
#pragma once

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

#include "crypto/soft_cipher.h"
#include "crypto/soft_digest.h"

namespace Zemba {

// Null for a number that selects nothing. Built at the first call of any function here.
const EVP_MD* Crypto_GetDigestMethod(SoftDigestId id);
const EVP_CIPHER* Crypto_GetCipherMethod(SoftCipherId id);

// A context needs its method until it is freed, which may be after the static objects have gone.
// The methods stay for as long as this is held.
std::shared_ptr<const void> RetainMethods();

// All of libcrypto's algorithms, the legacy ones too, without changing what the host's library
// context offers. Every thread that draws random bytes in it must end before it does, or be the one
// that destroys it.
class PrivateLibrary {
 public:
  PrivateLibrary();
  ~PrivateLibrary();
  PrivateLibrary(const PrivateLibrary&) = delete;
  PrivateLibrary& operator=(const PrivateLibrary&) = delete;

  // Null, which libcrypto takes for the host's context, if there was no memory for ours.
  OSSL_LIB_CTX* Get() const { return context_; }

 private:
  OSSL_LIB_CTX* context_;
  OSSL_PROVIDER* default_provider_ = nullptr;
  OSSL_PROVIDER* legacy_provider_ = nullptr;
};

}  // namespace Zemba
