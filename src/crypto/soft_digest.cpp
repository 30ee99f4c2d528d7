/*
 * Computes digests through libcrypto contexts, and packs or unpacks the DigestInfo structure. A
 * digest is started by Crypto_DigestInit, fed any number of times and given up to
 * Crypto_DigestFinal; Crypto_Digest runs that sequence in one call. The internal state can also be
 * exported between updates, which leaves the digest running.
 */
#include "crypto/soft_digest.h"

#include <openssl/sha.h>
#include <openssl/x509.h>

#include "crypto/methods.h"
#include "sm2_alg/libcrypto.h"

namespace Zemba {

// The order of the members matters: the context is destroyed first, while the methods it uses are
// still retained.
struct SoftDigest {
  std::shared_ptr<const void> methods = RetainMethods();
  Owned<EVP_MD_CTX, EVP_MD_CTX_free> ctx{EVP_MD_CTX_new()};
};

namespace {

using DigestInfo = Owned<X509_SIG, X509_SIG_free>;

size_t SizeOf(const SoftDigest& digest) { return EVP_MD_CTX_get_size(digest.ctx.get()); }

}  // namespace

void SoftDigestDeleter::operator()(SoftDigest* digest) const { delete digest; }

int Crypto_DigestInit(UniqueDigest* digest, SoftDigestId id) {
  const ErrorScope errors;
  // Any earlier digest is dropped at once, and the new one is handed over only when it has fully
  // started.
  digest->reset();
  const EVP_MD* method = Crypto_GetDigestMethod(id);
  UniqueDigest started(new SoftDigest);
  if (method == nullptr || !started->ctx || EVP_DigestInit(started->ctx.get(), method) != 1) {
    return 0;
  }
  *digest = std::move(started);
  return 1;
}

int Crypto_DigestUpdate(SoftDigest* digest, Bytes data) {
  const ErrorScope errors;
  return digest != nullptr && EVP_DigestUpdate(digest->ctx.get(), data.data(), data.size()) == 1;
}

int Crypto_DigestFinal(UniqueDigest digest, MutableBytes out, uint32_t* out_length) {
  const ErrorScope errors;
  if (!digest) return 0;
  if (out.data() == nullptr || out_length == nullptr) return 1;
  // EVP_DigestFinal_ex does not know the size of `out`, so it must be checked here. The digest is
  // owned by this call and is gone even if the check fails.
  return out.size() >= SizeOf(*digest) &&
         EVP_DigestFinal_ex(digest->ctx.get(), out.data(), out_length) == 1;
}

int Crypto_DigestUpdateExportState(SoftDigest* digest, Bytes data, MutableBytes out,
                                   uint32_t* out_length) {
  if (digest == nullptr) return 0;
  // SHA-384 is SHA-512 cut short, and has all of its state. Every state begins with its words.
  const bool wide = SizeOf(*digest) >= SHA384_DIGEST_LENGTH;
  // SHA-384 reports 48 bytes but exports 64, as eight words of 8. SHA-256 exports its 32 bytes as
  // eight words of 4.
  const size_t size = wide ? SHA512_DIGEST_LENGTH : SizeOf(*digest);
  const size_t word_size = wide ? sizeof(uint64_t) : sizeof(uint32_t);
  const auto* state = static_cast<const uint8_t*>(EVP_MD_CTX_get0_md_data(digest->ctx.get()));
  // Feeding comes last, so a refusal for lack of room leaves the digest unchanged. `state` points
  // into the live context and shows the result of the update. It covers whole blocks only: after
  // 100 bytes of SHA-256 it reflects the first 64.
  if (state == nullptr || out.size() < size || Crypto_DigestUpdate(digest, data) != 1) return 0;

  for (size_t at = 0; at < size; at += word_size) {
    // The words lie in memory in the host's order, so on a little-endian machine 04 03 02 01
    // becomes 01 02 03 04.
    std::reverse_copy(state + at, state + at + word_size, &out[at]);
  }
  *out_length = size;
  return 1;
}

uint32_t Crypto_Digest(SoftDigestId id, Bytes data, MutableBytes out) {
  UniqueDigest digest;
  uint32_t length = 0;
  // With a null `out` the last step succeeds but leaves `length` at 0, so the result is 0 there
  // too.
  const bool done = Crypto_DigestInit(&digest, id) && Crypto_DigestUpdate(digest.get(), data) &&
                    Crypto_DigestFinal(std::move(digest), out, &length);
  return done ? length : 0;
}

int Crypto_EncodeDigestInfo(SoftDigestId id, MutableBytes out, uint32_t* out_length, Bytes digest) {
  const ErrorScope errors;
  const EVP_MD* method = Crypto_GetDigestMethod(id);
  const DigestInfo info(X509_SIG_new());
  if (method == nullptr || !info) return 0;

  X509_ALGOR* algorithm = nullptr;
  ASN1_OCTET_STRING* value = nullptr;
  // Both pointers refer to parts of `info`, which stays their owner, so they must not be freed.
  X509_SIG_getm(info.get(), &algorithm, &value);
  // The algorithm carries an explicit NULL parameter, as PKCS #1 has it. A SHA-256 digest of 32
  // bytes comes to 51 bytes in all.
  if (!X509_ALGOR_set0(algorithm, OBJ_nid2obj(EVP_MD_get_type(method)), V_ASN1_NULL, nullptr) ||
      !SetContents(value, digest)) {
    return 0;
  }
  *out_length = ToDer(i2d_X509_SIG, info.get(), out);
  return *out_length != 0;
}

int Crypto_DecodeDigestInfo(SoftDigestId /*ignored*/, MutableBytes out, uint32_t* out_length,
                            Bytes der) {
  const ErrorScope errors;
  const auto info = FromDer<DigestInfo>(d2i_X509_SIG, der);
  if (!info) return 0;
  const ASN1_OCTET_STRING* value = nullptr;
  X509_SIG_get0(info.get(), nullptr, &value);
  // The contents belong to `info`, so they are copied out before it is freed. If they do not fit,
  // `*out_length` is left alone.
  if (!CopyBytes(out, ContentsOf(value))) return 0;
  *out_length = Size32(ContentsOf(value));
  return 1;
}

}  // namespace Zemba
