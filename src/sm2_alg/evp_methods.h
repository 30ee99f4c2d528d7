// Our SM3 and SM4 as methods of libcrypto's EVP layer, which adds buffering and padding.
#pragma once

#include <openssl/evp.h>

#include <memory>

namespace Zemba {

// Built at the first call of any of them. Null if that failed.
const EVP_MD* sm3alg_get_md();
const EVP_CIPHER* sm4alg_get_ecb();
const EVP_CIPHER* sm4alg_get_cbc();

// A context needs its method until it is freed, which may be after the static objects have gone.
// The methods stay for as long as this is held.
std::shared_ptr<const void> sm2alg_retain_methods();

// A digest whose state is plain bytes.
struct DigestDescription {
  int nid;
  int signature_nid;
  int size;
  int block_size;
  int state_size;
  int (*init)(EVP_MD_CTX* ctx);
  int (*update)(EVP_MD_CTX* ctx, const void* data, size_t size);
  int (*final)(EVP_MD_CTX* ctx, uint8_t* out);
};

// Null on failure.
std::shared_ptr<const EVP_MD> NewDigestMethod(const DigestDescription& digest);

}  // namespace Zemba
