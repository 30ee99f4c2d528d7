// RSA key pairs as token key blobs. Unless stated, results are 1 for success and 0 for failure.
#pragma once

#include <cstdint>

#include "common/bytes.h"

struct rsa_st;  // libcrypto's RSA

namespace Zemba {

// These three make slots as long as the modulus, at the start of `out`. The first returns that
// length, or 0.
int Crypto_RsaToKeyBlob(const rsa_st* rsa, MutableBytes out, uint32_t* out_length);
int Crypto_DerKeyToBlob(Bytes der, MutableBytes out, uint32_t* out_length);
int Crypto_GenerateRsaKeyBlob(uint32_t bits, uint32_t e, MutableBytes out, uint32_t* out_length);

// Turns a DER RSAPrivateKey into a blob that takes all of `blob`, so that kKeyPairBlobSize bytes
// give the slots of the driver. Fails if a component does not fit its slot.
int Crypto_DerKeyToSizedBlob(Bytes der, MutableBytes blob);

// Whether the eight components belong together. The primes are not tested for primality.
bool Crypto_IsConsistentKeyBlob(Bytes blob);

// Puts a key pair into the order p > q that the token needs. Whatever is no key pair, or cannot be
// put in order, is left as it is. Returns 1.
int Crypto_NormalizeKeyBlob(MutableBytes blob);

}  // namespace Zemba
