// libcrypto 3 would rather have a provider, which is much machinery for three algorithms.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "sm2_alg/evp_methods.h"

#include <openssl/objects.h>

#include "common/lazy.h"
#include "sm2_alg/libcrypto.h"
#include "sm2_alg/sm3.h"
#include "sm2_alg/sm4.h"

namespace Zemba {
namespace {

sm3alg_ctx* StateOf(EVP_MD_CTX* ctx) {
  return static_cast<sm3alg_ctx*>(EVP_MD_CTX_get0_md_data(ctx));
}

int sm3alg_evp_init(EVP_MD_CTX* ctx) {
  sm3alg_init(StateOf(ctx));
  return 1;
}

int sm3alg_evp_update(EVP_MD_CTX* ctx, const void* data, size_t size) {
  sm3alg_update(StateOf(ctx), {static_cast<const uint8_t*>(data), size});
  return 1;
}

int sm3alg_evp_final(EVP_MD_CTX* ctx, uint8_t* out) {
  sm3alg_final(StateOf(ctx), Sm3Output(out, kSm3DigestSize));
  return 1;
}

sm4alg_key* KeyOf(EVP_CIPHER_CTX* ctx) {
  return static_cast<sm4alg_key*>(EVP_CIPHER_CTX_get_cipher_data(ctx));
}

int sm4alg_init_key(EVP_CIPHER_CTX* ctx, const uint8_t* key, const uint8_t* /*iv*/,
                    int /*encrypt*/) {
  return sm4alg_set_key(Bytes(key, EVP_CIPHER_CTX_get_key_length(ctx)), KeyOf(ctx)) >= 0;
}

int sm4alg_ecb_do_cipher(EVP_CIPHER_CTX* ctx, uint8_t* out, const uint8_t* in, size_t size) {
  sm4alg_ecb_encrypt({in, size}, {out, size}, *KeyOf(ctx), EVP_CIPHER_CTX_is_encrypting(ctx));
  return 1;
}

int sm4alg_cbc_do_cipher(EVP_CIPHER_CTX* ctx, uint8_t* out, const uint8_t* in, size_t size) {
  const Sm4Output iv(EVP_CIPHER_CTX_iv_noconst(ctx), kSm4BlockSize);
  return sm4alg_cbc_encrypt({in, size}, {out, size}, *KeyOf(ctx), iv,
                            EVP_CIPHER_CTX_is_encrypting(ctx));
}

// A libcrypto that we share with the host still has the object from when we were last loaded.
int RegisterObject(const char* oid, const char* short_name, const char* long_name) {
  const int nid = OBJ_txt2nid(oid);
  return nid != NID_undef ? nid : OBJ_create(oid, short_name, long_name);
}

using CipherMethod = Owned<EVP_CIPHER, EVP_CIPHER_meth_free>;

CipherMethod NewSm4Method(int nid, unsigned long mode, decltype(sm4alg_ecb_do_cipher)* do_cipher) {
  CipherMethod method(EVP_CIPHER_meth_new(nid, kSm4BlockSize, kSm4KeySize));
  EVP_CIPHER* cipher = method.get();
  const bool built = cipher != nullptr && EVP_CIPHER_meth_set_iv_length(cipher, kSm4BlockSize) &&
                     EVP_CIPHER_meth_set_flags(cipher, mode) &&
                     EVP_CIPHER_meth_set_init(cipher, sm4alg_init_key) &&
                     EVP_CIPHER_meth_set_do_cipher(cipher, do_cipher) &&
                     EVP_CIPHER_meth_set_impl_ctx_size(cipher, sizeof(sm4alg_key)) &&
                     EVP_CIPHER_meth_set_set_asn1_params(cipher, EVP_CIPHER_set_asn1_iv) &&
                     EVP_CIPHER_meth_set_get_asn1_params(cipher, EVP_CIPHER_get_asn1_iv);
  return built ? std::move(method) : nullptr;
}

// Freeing a method only frees memory, so it may come after libcrypto's own clean-up.
struct SmMethods {
  SmMethods() {
    const ErrorScope errors;
    sm3alg_md =
        NewDigestMethod({NID_sm3, NID_SM2_with_SM3, kSm3DigestSize, kSm3BlockSize,
                         sizeof(sm3alg_ctx), sm3alg_evp_init, sm3alg_evp_update, sm3alg_evp_final});
    sm4alg_ecb_cipher =
        NewSm4Method(RegisterObject("1.2.156.3901872.1", "ZEMBA-SM4-ECB", "zemba-sm4-ecb"),
                     EVP_CIPH_ECB_MODE, sm4alg_ecb_do_cipher);
    sm4alg_cbc_cipher =
        NewSm4Method(RegisterObject("1.2.156.3901872.2", "ZEMBA-SM4-CBC", "zemba-sm4-cbc"),
                     EVP_CIPH_CBC_MODE, sm4alg_cbc_do_cipher);
  }

  std::shared_ptr<const EVP_MD> sm3alg_md;
  CipherMethod sm4alg_ecb_cipher;
  CipherMethod sm4alg_cbc_cipher;
};

Lazy<SmMethods> methods;

}  // namespace

const EVP_MD* sm3alg_get_md() { return methods.Get()->sm3alg_md.get(); }
const EVP_CIPHER* sm4alg_get_ecb() { return methods.Get()->sm4alg_ecb_cipher.get(); }
const EVP_CIPHER* sm4alg_get_cbc() { return methods.Get()->sm4alg_cbc_cipher.get(); }

std::shared_ptr<const void> sm2alg_retain_methods() { return methods.Get(); }

std::shared_ptr<const EVP_MD> NewDigestMethod(const DigestDescription& digest) {
  Owned<EVP_MD, EVP_MD_meth_free> method(EVP_MD_meth_new(digest.nid, digest.signature_nid));
  EVP_MD* md = method.get();
  const bool built = md != nullptr && EVP_MD_meth_set_result_size(md, digest.size) &&
                     EVP_MD_meth_set_input_blocksize(md, digest.block_size) &&
                     EVP_MD_meth_set_app_datasize(md, digest.state_size) &&
                     EVP_MD_meth_set_init(md, digest.init) &&
                     EVP_MD_meth_set_update(md, digest.update) &&
                     EVP_MD_meth_set_final(md, digest.final);
  if (!built) return nullptr;
  return method;
}

}  // namespace Zemba
