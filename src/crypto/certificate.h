// Keys out of X.509 certificates and PKCS #12 files. Results are 1 for success and 0 for failure.
#pragma once

#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "common/secret.h"
#include "crypto/capi_blob.h"

namespace Zemba {

// Writes X | Y of a key that is an uncompressed 256-bit point, or the modulus of an RSA key.
int Crypto_GetCertPublicKey(Bytes der, MutableBytes out, uint32_t* out_length);

struct Pkcs12Import {
  // Given.
  Bytes file;
  const char* password = nullptr;
  bool as_capi_blob = false;  // else as a token key blob

  // Found.
  bool is_ec_key = false;
  uint32_t usage = 0;   // of an RSA key: kKeyUsageExchange or kKeyUsageSignature
  SecretBytes rsa_key;  // empty for any other key
  ByteVector certificate;
  std::vector<ByteVector> chain;
};

// Fails unless the file opens and holds a key with its certificate.
int Crypto_ImportPkcs12(Pkcs12Import* record);

}  // namespace Zemba
