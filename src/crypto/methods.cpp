// A provider's digest hides its chaining value, which Crypto_DigestUpdateExportState must give.
// So MD5 and SHA are methods of ours over libcrypto's older, direct functions.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "crypto/methods.h"

#include <openssl/md5.h>
#include <openssl/sha.h>

#include <map>

#include "common/lazy.h"
#include "sm2_alg/evp_methods.h"
#include "sm2_alg/libcrypto.h"

namespace Zemba {
namespace {

constexpr std::pair<SoftCipherId, const char*> kCipherNames[] = {
    {kCipherDesCbc, "DES-CBC"},
    {kCipherDesEcb, "DES-ECB"},
    {kCipherDesOfb, "DES-OFB"},
    {kCipherDesCfb, "DES-CFB"},
    {kCipherDesEdeCbc, "DES-EDE-CBC"},
    {kCipherDesEdeEcb, "DES-EDE-ECB"},
    {kCipherDesEdeOfb, "DES-EDE-OFB"},
    {kCipherDesEdeCfb, "DES-EDE-CFB"},
    {kCipherDesEde3Cbc, "DES-EDE3-CBC"},
    {kCipherDesEde3Ecb, "DES-EDE3-ECB"},
    {kCipherDesEde3Ofb, "DES-EDE3-OFB"},
    {kCipherDesEde3Cfb, "DES-EDE3-CFB"},
    {kCipherRc2Cbc, "RC2-CBC"},
    {kCipherRc2Ecb, "RC2-ECB"},
    {kCipherRc2Ofb, "RC2-OFB"},
    {kCipherRc2Cfb, "RC2-CFB"},
    {kCipherRc4, "RC4"},
};

template <typename State>
State* StateOf(EVP_MD_CTX* ctx) {
  return static_cast<State*>(EVP_MD_CTX_get0_md_data(ctx));
}

template <typename State, auto Init, auto Update, auto Final>
std::shared_ptr<const EVP_MD> DirectDigest(int nid, int size, int block_size) {
  return NewDigestMethod({
      .nid = nid,
      .signature_nid = NID_undef,
      .size = size,
      .block_size = block_size,
      .state_size = sizeof(State),
      .init = [](EVP_MD_CTX* ctx) { return Init(StateOf<State>(ctx)); },
      .update = [](EVP_MD_CTX* ctx, const void* data,
                   size_t length) { return Update(StateOf<State>(ctx), data, length); },
      .final = [](EVP_MD_CTX* ctx, uint8_t* out) { return Final(out, StateOf<State>(ctx)); },
  });
}

struct MethodTable {
  MethodTable() {
    const ErrorScope errors;
    digests[kDigestMd2].reset(EVP_MD_fetch(library.Get(), "MD2", nullptr), EVP_MD_free);
    digests[kDigestMd5] = DirectDigest<MD5_CTX, MD5_Init, MD5_Update, MD5_Final>(
        NID_md5, MD5_DIGEST_LENGTH, MD5_CBLOCK);
    digests[kDigestSha1] = DirectDigest<SHA_CTX, SHA1_Init, SHA1_Update, SHA1_Final>(
        NID_sha1, SHA_DIGEST_LENGTH, SHA_CBLOCK);
    digests[kDigestSha256] = DirectDigest<SHA256_CTX, SHA256_Init, SHA256_Update, SHA256_Final>(
        NID_sha256, SHA256_DIGEST_LENGTH, SHA256_CBLOCK);
    digests[kDigestSha384] = DirectDigest<SHA512_CTX, SHA384_Init, SHA384_Update, SHA384_Final>(
        NID_sha384, SHA384_DIGEST_LENGTH, SHA512_CBLOCK);
    digests[kDigestSha512] = DirectDigest<SHA512_CTX, SHA512_Init, SHA512_Update, SHA512_Final>(
        NID_sha512, SHA512_DIGEST_LENGTH, SHA512_CBLOCK);
    for (const auto& [id, name] : kCipherNames) {
      ciphers[id].reset(EVP_CIPHER_fetch(library.Get(), name, nullptr));
    }
  }

  std::shared_ptr<const void> sm_methods = sm2alg_retain_methods();
  PrivateLibrary library;
  std::map<SoftDigestId, std::shared_ptr<const EVP_MD>> digests;
  std::map<SoftCipherId, Owned<EVP_CIPHER, EVP_CIPHER_free>> ciphers;
};

Lazy<MethodTable> table;

auto Find(const auto& methods, auto id) {
  const auto found = methods.find(id);
  return found != methods.end() ? found->second.get() : nullptr;
}

}  // namespace

const EVP_MD* Crypto_GetDigestMethod(SoftDigestId id) {
  return id == kDigestSm3 ? sm3alg_get_md() : Find(table.Get()->digests, id);
}

const EVP_CIPHER* Crypto_GetCipherMethod(SoftCipherId id) {
  if (id == kCipherSm4Cbc) return sm4alg_get_cbc();
  return id == kCipherSm4Ecb ? sm4alg_get_ecb() : Find(table.Get()->ciphers, id);
}

std::shared_ptr<const void> RetainMethods() { return table.Get(); }

PrivateLibrary::PrivateLibrary() : context_(OSSL_LIB_CTX_new()) {
  if (context_ == nullptr) return;
  const ErrorScope errors;
  default_provider_ = OSSL_PROVIDER_load(context_, "default");
  legacy_provider_ = OSSL_PROVIDER_load(context_, "legacy");
}

PrivateLibrary::~PrivateLibrary() {
  // Once libcrypto has cleaned up it refuses to start again, and a context cannot be taken apart.
  // The process is ending then; the context is kept in sight so that it does not count as a leak.
  if (OPENSSL_init_crypto(0, nullptr) == 0) {
    [[maybe_unused]] static OSSL_LIB_CTX* volatile kept = nullptr;
    kept = context_;
    return;
  }
  if (legacy_provider_ != nullptr) OSSL_PROVIDER_unload(legacy_provider_);
  if (default_provider_ != nullptr) OSSL_PROVIDER_unload(default_provider_);
  OSSL_LIB_CTX_free(context_);
}

}  // namespace Zemba
