// SM2 signatures (GB/T 32918.2) over a digest that the caller has made. Nothing here hashes.
// Verifying gives 1 for a valid signature, 0 for an invalid one and -1 for an error.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "sm2_alg/sm2_key.h"

namespace Zemba {

// r and s travel in ECDSA's record, which has the same DER form.
using Sm2Signature = Owned<ECDSA_SIG, ECDSA_SIG_free>;

// Null on failure. `kinv` and `rp`, the values that ECDSA can compute ahead, are ignored.
Sm2Signature sm2alg_do_sign(Bytes digest, const BIGNUM* kinv, const BIGNUM* rp,
                            const sm2alg_key* key);
int sm2alg_do_verify(Bytes digest, const ECDSA_SIG* signature, const sm2alg_key* key);

// Chooses k, and makes (r, 0) of the signature. Returns 1, or 0.
int sm2alg_sign_setup(const sm2alg_key* key, BN_CTX* ctx, ECDSA_SIG* signature, Bignum* k,
                      const BIGNUM* e);

struct SignatureMethod {
  const char* name;
  decltype(&sm2alg_do_sign) ecdsa_do_sign;
  decltype(&sm2alg_do_verify) ecdsa_do_verify;
};

const SignatureMethod* sm2alg_get_method();

// Returns the length of the signature, at most kSm2MaxDerSignatureSize, or 0.
int sm2alg_sign(Bytes digest, MutableBytes der, const sm2alg_key* key);
int sm2alg_verify(Bytes digest, Bytes der, const sm2alg_key* key);

// The same in the shape of a digest method's slots; `type` is ignored. Signing returns 1, or 0.
int sm2alg_evp_sign(int type, Bytes digest, MutableBytes der, uint32_t* der_length,
                    const sm2alg_key* key);
int sm2alg_evp_verify(int type, Bytes digest, Bytes der, const sm2alg_key* key);

// A signature that owns `r` and `s`, or null.
Sm2Signature sm2alg_new_signature(Bignum r, Bignum s);

}  // namespace Zemba
