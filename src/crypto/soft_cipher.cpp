/*
 * Wraps libcrypto's cipher contexts in an object that also counts the bytes held back, so that
 * output room can be checked before any byte is written. Init builds a cipher, Update feeds it and
 * adjusts the count, and Final takes ownership and ends it. The public functions mostly fix the
 * direction and pass on to these three. A cipher started for one direction is refused by the steps
 * of the other.
 */
#include "crypto/soft_cipher.h"

#include <cstdint>

#include "common/secret.h"
#include "crypto/methods.h"
#include "sm2_alg/libcrypto.h"

namespace Zemba {

struct SoftCipher {
  // Members are destroyed in reverse order, so declaring this first keeps the methods alive until
  // the context that uses them has been freed.
  std::shared_ptr<const void> methods = RetainMethods();
  Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> ctx{EVP_CIPHER_CTX_new()};
  bool padding = false;
  size_t held = 0;  // bytes that have gone in and not yet come out
};

namespace {

// The values are those that EVP_CipherInit takes and EVP_CIPHER_CTX_is_encrypting returns.
enum Direction : int { kDecrypt = 0, kEncrypt = 1 };

size_t KeySize(const EVP_CIPHER* method) { return EVP_CIPHER_get_key_length(method); }
size_t IvSize(const EVP_CIPHER* method) { return EVP_CIPHER_get_iv_length(method); }

size_t BlockSize(const SoftCipher& cipher) {
  return EVP_CIPHER_CTX_get_block_size(cipher.ctx.get());
}

bool Runs(const SoftCipher* cipher, Direction direction) {
  return cipher != nullptr && EVP_CIPHER_CTX_is_encrypting(cipher->ctx.get()) == direction;
}

// libcrypto works in place only while the output keeps step with the input, and it judges that by
// where the held bytes and the new ones would go, whatever room it has been given.
bool MustCopyInput(const SoftCipher& cipher, Bytes in, const uint8_t* out) {
  // Addresses are compared as integers, since ordering pointers into unrelated buffers has no
  // defined result. With 16 bytes in and nothing held, equal addresses need no copy; with 8 held,
  // or with the output 4 bytes further on, they do.
  const auto from = reinterpret_cast<uintptr_t>(in.data());
  const auto to = reinterpret_cast<uintptr_t>(out);
  const bool overlap = from < to + cipher.held + in.size() && to < from + in.size();
  return overlap && (from != to || cipher.held != 0);
}

int Init(UniqueCipher* cipher, SoftCipherId id, Bytes key, Bytes iv, bool padding,
         Direction direction) {
  const ErrorScope errors;
  if (cipher == nullptr) return 0;
  // The old cipher goes first, so it is lost even when the new one cannot be started.
  cipher->reset();
  const EVP_CIPHER* method = Crypto_GetCipherMethod(id);
  if (method == nullptr || key.size() < KeySize(method)) return 0;
  static constexpr uint8_t kZeroIv[EVP_MAX_IV_LENGTH] = {};
  // ECB uses no IV, so whatever was given is replaced and cannot fail the length check. The zeros
  // are static because `iv` only refers to them.
  if (iv.empty() || EVP_CIPHER_get_mode(method) == EVP_CIPH_ECB_MODE) iv = kZeroIv;
  if (iv.size() < IvSize(method)) return 0;

  UniqueCipher started(new SoftCipher{.padding = padding});
  EVP_CIPHER_CTX* ctx = started->ctx.get();
  // Padding is set after EVP_CipherInit, which resets the context and with it any earlier setting.
  // It must be set even when false, as libcrypto pads by default.
  if (ctx == nullptr || EVP_CipherInit(ctx, method, key.data(), iv.data(), direction) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, padding) != 1) {
    return 0;
  }
  *cipher = std::move(started);
  return 1;
}

int Update(SoftCipher* cipher, MutableBytes out, uint32_t* out_length, Bytes in,
           Direction direction) {
  const ErrorScope errors;
  if (!Runs(cipher, direction) || in.size() > kMaxInputSize) return 0;
  // The room is checked before libcrypto is called, so a refusal leaves the cipher as it was and
  // the caller can retry with a larger buffer.
  if (out.size() < Crypto_CipherUpdateRoom(*cipher, in.size())) return 0;

  // Declared outside the branch because `in` may refer to it until the update is done.
  SecretBytes copy;
  if (MustCopyInput(*cipher, in, out.data())) {
    copy = ToSecret(in);
    in = copy;
  }
  int written = 0;
  if (!in.empty() &&
      EVP_CipherUpdate(cipher->ctx.get(), out.data(), &written, in.data(), IntSize(in)) != 1) {
    return 0;
  }
  // The difference may wrap, and the unsigned sum still comes out right: with 4 bytes held, 12
  // more complete a block of 16, and 4 + 12 - 16 gives 0.
  cipher->held += in.size() - written;
  *out_length = written;
  return 1;
}

int Final(SoftCipher* cipher, MutableBytes out, uint32_t* out_length, Direction direction) {
  const ErrorScope errors;
  if (!Runs(cipher, direction)) return 0;
  // A caller without padding who wants a leftover partial block reported must still pass a
  // non-null `out`, even though no room is needed.
  if (out.data() == nullptr || out_length == nullptr) return 1;
  if (direction == kDecrypt && *out_length == 0) return 1;

  int written = 0;
  if (out.size() < Crypto_CipherFinalRoom(*cipher) ||
      EVP_CipherFinal_ex(cipher->ctx.get(), out.data(), &written) != 1) {
    return 0;
  }
  *out_length = written;
  return 1;
}

}  // namespace

void SoftCipherDeleter::operator()(SoftCipher* cipher) const { delete cipher; }

int Crypto_EncryptInit(UniqueCipher* cipher, SoftCipherId id, Bytes key, Bytes iv, bool padding) {
  return Init(cipher, id, key, iv, padding, kEncrypt);
}

int Crypto_DecryptInit(UniqueCipher* cipher, SoftCipherId id, Bytes key, Bytes iv, bool padding) {
  return Init(cipher, id, key, iv, padding, kDecrypt);
}

int Crypto_EncryptCreate(UniqueCipher* cipher, SoftCipherId id, Bytes key, Bytes iv, bool padding) {
  return Crypto_EncryptInit(cipher, id, key, iv, padding);
}

int Crypto_DecryptCreate(UniqueCipher* cipher, SoftCipherId id, Bytes key, Bytes iv, bool padding) {
  return Crypto_DecryptInit(cipher, id, key, iv, padding);
}

UniqueCipher Crypto_CloneCipher(const SoftCipher& cipher) {
  const ErrorScope errors;
  // The context copy brings the buffered bytes but not this count. Without it the clone would ask
  // for too little room.
  UniqueCipher clone(new SoftCipher{.padding = cipher.padding, .held = cipher.held});
  if (!clone->ctx || EVP_CIPHER_CTX_copy(clone->ctx.get(), cipher.ctx.get()) != 1) return nullptr;
  return clone;
}

size_t Crypto_CipherUpdateRoom(const SoftCipher& cipher, size_t in_length) {
  // Update does not call libcrypto for empty input, so nothing is written. Input above the limit
  // gets a size that no buffer can have.
  if (in_length == 0) return 0;
  if (in_length > kMaxInputSize) return SIZE_MAX;
  // This counts the block that a padded decryption writes out and then holds back.
  return (cipher.held + in_length) / BlockSize(cipher) * BlockSize(cipher);
}

// Padded encryption of 32 bytes with a block of 16 still writes a whole block of padding here.
// Without padding, or with a stream cipher, nothing is left to write.
size_t Crypto_CipherFinalRoom(const SoftCipher& cipher) {
  return cipher.padding && BlockSize(cipher) > 1 ? BlockSize(cipher) : 0;
}

int Crypto_EncryptUpdate(SoftCipher* cipher, MutableBytes out, uint32_t* out_length, Bytes in) {
  return Update(cipher, out, out_length, in, kEncrypt);
}

int Crypto_DecryptUpdate(SoftCipher* cipher, MutableBytes out, uint32_t* out_length, Bytes in) {
  return Update(cipher, out, out_length, in, kDecrypt);
}

// Taking the cipher by value means that it is destroyed on return, whatever the result, so a
// failed final step cannot be repeated.
int Crypto_EncryptFinal(UniqueCipher cipher, MutableBytes out, uint32_t* out_length) {
  return Final(cipher.get(), out, out_length, kEncrypt);
}

int Crypto_DecryptFinal(UniqueCipher cipher, MutableBytes out, uint32_t* out_length) {
  return Final(cipher.get(), out, out_length, kDecrypt);
}

int Crypto_DeriveKeyFromPassword(SoftCipherId id, Bytes password, MutableBytes key,
                                 MutableBytes iv) {
  const ErrorScope errors;
  const EVP_CIPHER* method = Crypto_GetCipherMethod(id);
  // Given no password, libcrypto would report the key's length and write no key.
  if (method == nullptr || password.data() == nullptr || password.size() > kMaxInputSize) return 0;
  // EVP_BytesToKey is not told how much room there is and writes both lengths in full. An ECB
  // cipher has an IV size of 0, so an empty `iv` passes.
  if (key.size() < KeySize(method) || iv.size() < IvSize(method)) return 0;
  // MD5 gives 16 bytes a round. Triple DES with three keys in CBC mode needs 24 + 8, so two rounds
  // are run: the key takes the first 24 bytes and the IV the last 8.
  return EVP_BytesToKey(method, Crypto_GetDigestMethod(kDigestMd5), nullptr, password.data(),
                        IntSize(password), 1, key.data(), iv.data());
}

}  // namespace Zemba
