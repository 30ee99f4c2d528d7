// RSA key pairs as the PRIVATEKEYBLOB of the Windows CryptoAPI.
#pragma once

#include <cstdint>

#include "common/bytes.h"

struct rsa_st;  // libcrypto's RSA

namespace Zemba {

// What a CryptoAPI key is for.
inline constexpr uint32_t kKeyUsageExchange = 1;
inline constexpr uint32_t kKeyUsageSignature = 2;

// Returns 1, or 0 if a component does not fit its field or the blob does not fit `out`.
int Crypto_RsaToCapiPrivateBlob(const rsa_st* rsa, uint32_t usage, MutableBytes out,
                                uint32_t* out_length);

}  // namespace Zemba
