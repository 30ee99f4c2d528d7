// The independent party in tests: libcrypto's built-in algorithms, with no code from src/.
// What cannot work, such as an unknown name, throws. A refusal is an empty optional or false.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/hex.h"

struct evp_pkey_st;

namespace test {

// Names are libcrypto's: "SM3", "SHA1", "SHA256", "MD5"; "SM4-CBC", "DES-ECB", "DES-EDE-ECB".
Buffer Digest(const std::string& name, const Buffer& data);
bool HasDigest(const std::string& name);

// The key must have the cipher's length. An empty IV stands for zeros.
Buffer Encrypt(const std::string& name, const Buffer& key, const Buffer& iv, const Buffer& data,
               bool padding = false);
std::optional<Buffer> Decrypt(const std::string& name, const Buffer& key, const Buffer& iv,
                              const Buffer& data, bool padding = false);

// What both kinds of key can do. Copies share the key.
class Key {
 public:
  // A DER certificate for the public key, from an issuer of no importance.
  Buffer Certificate(uint32_t serial = 1, const std::string& subject = "test") const;

  evp_pkey_st* Get() const { return key_.get(); }

 protected:
  explicit Key(evp_pkey_st* key);

 private:
  std::shared_ptr<evp_pkey_st> key_;
};

// Numbers are big-endian and take 32 bytes each.
class Sm2Key : public Key {
 public:
  static Sm2Key Generate();
  static Sm2Key FromPrivate(const Buffer& d);
  static Sm2Key FromPublic(const Buffer& xy);

  Buffer D() const;
  Buffer X() const;
  Buffer Y() const;
  Buffer XY() const { return Join(X(), Y()); }

  // Signatures are r | s.
  Buffer Sign(const Buffer& digest) const;
  bool Verify(const Buffer& digest, const Buffer& signature) const;
  bool VerifyMessage(const Buffer& id, const Buffer& message, const Buffer& signature) const;

  // Ciphertexts are 04 | x1 | y1 | C2 | C3.
  Buffer Encrypt(const Buffer& message) const;
  std::optional<Buffer> Decrypt(const Buffer& ciphertext) const;

 private:
  using Key::Key;
};

// Numbers are big-endian, without leading zeros.
class RsaKey : public Key {
 public:
  static RsaKey Generate(unsigned bits, uint32_t exponent = 65537);
  static RsaKey FromPublic(const Buffer& n, const Buffer& e);

  Buffer N() const;
  Buffer E() const;
  Buffer D() const;
  Buffer P() const;
  Buffer Q() const;
  Buffer DP() const;
  Buffer DQ() const;
  Buffer QInv() const;

  // The RSAPrivateKey of PKCS #1.
  Buffer PrivateDer() const;

  // PKCS #1 v1.5. An empty `hash` stands for a signature over `digest` with no DigestInfo.
  Buffer Encrypt(const Buffer& message) const;
  std::optional<Buffer> Decrypt(const Buffer& ciphertext) const;
  Buffer Sign(const std::string& hash, const Buffer& digest) const;
  bool Verify(const std::string& hash, const Buffer& digest, const Buffer& signature) const;

  // Without padding, on a block as long as the modulus.
  Buffer RawPublic(const Buffer& block) const;
  Buffer RawPrivate(const Buffer& block) const;

 private:
  using Key::Key;
};

// Whether libcrypto's own check finds `n` and `e` a sound public key, whose blocks are `size`
// bytes.
bool IsSoundRsaPublicKey(const Buffer& n, const Buffer& e, size_t size);

}  // namespace test
