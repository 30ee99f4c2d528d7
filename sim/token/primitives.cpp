#include "sim/token/primitives.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace sim::card {

Buffer RandomBytes(size_t size) {
  Buffer bytes(size);
  Require(RAND_bytes(bytes.data(), static_cast<int>(size)) == 1, kInternalError);
  return bytes;
}

Buffer Digest(const char* algorithm, View data) {
  Buffer digest(EVP_MAX_MD_SIZE);
  size_t size = 0;
  Require(EVP_Q_digest(nullptr, algorithm, nullptr, data.data(), data.size(), digest.data(), &size),
          kInternalError);
  digest.resize(size);
  return digest;
}

Buffer Cipher(const char* algorithm, Direction direction, View key, View data) {
  const Owned<EVP_CIPHER, EVP_CIPHER_free> cipher(EVP_CIPHER_fetch(nullptr, algorithm, nullptr));
  const Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> ctx(EVP_CIPHER_CTX_new());
  Require(cipher && ctx, kInternalError);
  Require(static_cast<int>(key.size()) == EVP_CIPHER_get_key_length(cipher.get()), kInternalError);
  Require(!data.empty() && data.size() % EVP_CIPHER_get_block_size(cipher.get()) == 0,
          kWrongLength);

  const uint8_t iv[EVP_MAX_IV_LENGTH] = {};
  Buffer out(data.size());
  int size = 0;
  Require(EVP_CipherInit_ex2(ctx.get(), cipher.get(), key.data(), iv,
                             direction == Direction::kEncrypt, nullptr) &&
              EVP_CIPHER_CTX_set_padding(ctx.get(), 0) &&
              EVP_CipherUpdate(ctx.get(), out.data(), &size, data.data(),
                               static_cast<int>(data.size())),
          kInternalError);
  return out;
}

Buffer Des(Direction direction, View key, View data) {
  // Triple DES under twice the same key is DES, and needs no legacy provider.
  const Buffer both = key.size() == kDesBlockSize ? Concat({key, key}) : Copy(key);
  return Cipher("DES-EDE-ECB", direction, both, data);
}

}  // namespace sim::card
