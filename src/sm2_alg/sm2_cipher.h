// SM2 public-key encryption (GB/T 32918.4), and its ciphertext in DER (GM/T 0009).
#pragma once

#include <openssl/asn1.h>

#include "common/bytes.h"
#include "sm2_alg/sm2_key.h"

namespace Zemba {

struct SM2_CIPHER {
  BIGNUM* x;  // of C1
  BIGNUM* y;
  ASN1_OCTET_STRING* hash;        // C3
  ASN1_OCTET_STRING* cipherText;  // C2
};

SM2_CIPHER* SM2_CIPHER_new();
void SM2_CIPHER_free(SM2_CIPHER* a);
SM2_CIPHER* d2i_SM2_CIPHER(SM2_CIPHER** a, const uint8_t** in, long len);
int i2d_SM2_CIPHER(const SM2_CIPHER* a, uint8_t** out);

using Sm2Cipher = Owned<SM2_CIPHER, SM2_CIPHER_free>;

// Null on failure. An empty message has no ciphertext.
Sm2Cipher sm2alg_do_encrypt(Bytes message, const sm2alg_key* key);

// These return the length that they wrote, or 0 with `out` unchanged.
int sm2alg_encrypt(Bytes message, MutableBytes der, const sm2alg_key* key);
int sm2alg_do_decrypt(const SM2_CIPHER* cipher, MutableBytes out, const sm2alg_key* key);
int sm2alg_decrypt(Bytes der, MutableBytes out, const sm2alg_key* key);

}  // namespace Zemba
