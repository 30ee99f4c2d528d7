// The other party to what the exports do: libcrypto's keys, in the blobs of GM/T 0016.
#pragma once

#include <optional>

#include "tests/support/judge.h"
#include "zemba/skf.h"

namespace test {

inline ULONG SizeOf(const Buffer& bytes) { return static_cast<ULONG>(bytes.size()); }

// Calls `call(out, &length)` with room for anything. Nothing if it fails.
template <typename Call>
std::optional<Buffer> Output(Call call) {
  Buffer out(20000);
  ULONG length = SizeOf(out);
  if (call(out.data(), &length) != SAR_OK) return std::nullopt;
  out.resize(length);
  return out;
}

// Blobs, built by their offsets in GM/T 0016.
ECCPUBLICKEYBLOB PublicBlob(const Sm2Key& key);
ECCPRIVATEKEYBLOB PrivateBlob(const Sm2Key& key);
RSAPUBLICKEYBLOB PublicBlob(const RsaKey& key);
RSAPRIVATEKEYBLOB PrivateBlob(const RsaKey& key);
Buffer CipherBlob(const Buffer& raw);
Buffer RawCipher(const Buffer& blob);
Buffer Envelope(const Sm2Key& key, const Buffer& encrypted_d, const Buffer& wrapped_key);
Buffer RawSignature(const ECCSIGNATUREBLOB& blob);

template <typename Blob>
Buffer BlobBytes(const Blob& blob) {
  return ToBuffer({reinterpret_cast<const uint8_t*>(&blob), sizeof blob});
}

// The other party to a container's key pair, of either kind: 256 bits mean SM2.
class Party {
 public:
  static Party Generate(ULONG bits);
  // From what SKF_ExportPublicKey gives.
  static std::optional<Party> Of(HCONTAINER container, BOOL signature = TRUE);

  Buffer PublicValue() const;
  Buffer Certificate(uint32_t serial = 1) const;
  // As SKF_ImportSessionKey takes it.
  Buffer Wrap(const Buffer& session_key) const;
  // Whether the container makes signatures of this key.
  bool Verifies(HCONTAINER container) const;
  // Whether the container's encryption key is this one.
  bool SharesSessionKeysWith(HCONTAINER container) const;

  // Sends this pair in an envelope under SM4. `damage` is added to a byte of the encrypted key.
  ULONG ImportInto(HCONTAINER container, uint8_t damage = 0) const;

  std::optional<Sm2Key> sm2;
  std::optional<RsaKey> rsa;
};

ULONG GenerateKey(HCONTAINER container, ULONG bits = 256);
ULONG ImportCertificate(HCONTAINER container, const Buffer& der, BOOL signature = TRUE);
std::optional<Buffer> CertificateOf(HCONTAINER container, BOOL signature = TRUE);

}  // namespace test
