/*
 * Turns keys, ciphertexts and signatures of libcrypto into the flat blobs that the SKF calls take,
 * and back. Integers are padded on the left to the width of their field, and a blob is filled by
 * copying bytes of exactly its size. A Party holds either an SM2 or an RSA key, and its methods
 * branch on which is set. It is generated or read from a container, then tests the container with
 * signatures and wrapped session keys, or imports itself into it.
 */
#include "tests/skf/party.h"

#include <cstring>
#include <stdexcept>

namespace test {
namespace {

Buffer Word(uint32_t value) { return BlobBytes(value); }
// Pads with zeros on the left, so 32 bytes end up in bytes 32 to 63 of a 64-byte field. The number
// must not be longer than the field, since the subtraction is unsigned and would wrap.
Buffer Wide(const Buffer& number, size_t width = 64) {
  return Join(Buffer(width - number.size()), number);
}

template <typename Blob>
Blob FromBytes(const Buffer& bytes) {
  Blob blob;
  // memcpy checks nothing, so a field of the wrong width has to be caught here.
  if (bytes.size() != sizeof blob) throw std::length_error("not the size of the blob");
  std::memcpy(&blob, bytes.data(), sizeof blob);
  return blob;
}

}  // namespace

ECCPUBLICKEYBLOB PublicBlob(const Sm2Key& key) {
  return FromBytes<ECCPUBLICKEYBLOB>(Join(Word(256), Wide(key.X()), Wide(key.Y())));
}

ECCPRIVATEKEYBLOB PrivateBlob(const Sm2Key& key) {
  return FromBytes<ECCPRIVATEKEYBLOB>(Join(Word(256), Wide(key.D())));
}

RSAPUBLICKEYBLOB PublicBlob(const RsaKey& key) {
  return FromBytes<RSAPUBLICKEYBLOB>(
      Join(Word(0x10000), Word(SizeOf(key.N()) * 8), Wide(key.N(), 256), Wide(key.E(), 4)));
}

RSAPRIVATEKEYBLOB PrivateBlob(const RsaKey& key) {
  return FromBytes<RSAPRIVATEKEYBLOB>(
      Join(BlobBytes(PublicBlob(key)), Wide(key.D(), 256), Wide(key.P(), 128), Wide(key.Q(), 128),
           Wide(key.DP(), 128), Wide(key.DQ(), 128), Wide(key.QInv(), 128)));
}

Buffer CipherBlob(const Buffer& raw) {
  // The raw form is a leading byte, x, y, the encrypted bytes and a 32-byte hash, so all but the
  // encrypted bytes take 97. A 16-byte key gives 113 raw bytes, with the hash at 81. The blob puts
  // the hash and the length before the encrypted bytes.
  const uint32_t size = SizeOf(raw) - 97;
  return Join(Wide(Slice(raw, 1, 32)), Wide(Slice(raw, 33, 32)), Slice(raw, 65 + size, 32),
              Word(size), Slice(raw, 65, size));
}

Buffer RawCipher(const Buffer& blob) {
  return Join(Hex("04"), Slice(blob, 32, 32), Slice(blob, 96, 32),
              Slice(blob, 164, FromBytes<uint32_t>(Slice(blob, 160, 4))), Slice(blob, 128, 32));
}

Buffer Envelope(const Sm2Key& key, const Buffer& encrypted_d, const Buffer& wrapped_key) {
  return Join(Word(1), Word(SGD_SM4_ECB), Word(256), Wide(encrypted_d), BlobBytes(PublicBlob(key)),
              wrapped_key);
}

Buffer RawSignature(const ECCSIGNATUREBLOB& blob) {
  return Join(Slice(BlobBytes(blob), 32, 32), Slice(BlobBytes(blob), 96, 32));
}

Party Party::Generate(ULONG bits) {
  return bits == 256 ? Party{.sm2 = Sm2Key::Generate()} : Party{.rsa = RsaKey::Generate(bits)};
}

std::optional<Party> Party::Of(HCONTAINER container, BOOL signature) {
  const auto blob = Output(
      [&](BYTE* out, ULONG* n) { return SKF_ExportPublicKey(container, signature, out, n); });
  if (!blob) return std::nullopt;
  // An SM2 blob has 4 + 64 + 64 bytes, and its coordinates are the lower halves of their fields.
  if (blob->size() == 132) {
    return Party{.sm2 = Sm2Key::FromPublic(Join(Slice(*blob, 36, 32), Slice(*blob, 100, 32)))};
  }
  // N is aligned to the end of its 256-byte field, which ends at 264. For 1024 bits the size is
  // 128, so N starts at 136.
  const size_t size = FromBytes<uint32_t>(Slice(*blob, 4, 4)) / 8;
  return Party{.rsa = RsaKey::FromPublic(Slice(*blob, 264 - size, size), Slice(*blob, 264, 4))};
}

Buffer Party::PublicValue() const { return sm2 ? sm2->XY() : rsa->N(); }

Buffer Party::Certificate(uint32_t serial) const {
  return sm2 ? sm2->Certificate(serial) : rsa->Certificate(serial);
}

Buffer Party::Wrap(const Buffer& session_key) const {
  return sm2 ? CipherBlob(sm2->Encrypt(session_key)) : rsa->Encrypt(session_key);
}

bool Party::Verifies(HCONTAINER container) const {
  const Buffer digest = Pattern(32);
  if (sm2) {
    ECCSIGNATUREBLOB blob;
    return SKF_ECCSignData(container, digest.data(), 32, &blob) == SAR_OK &&
           sm2->Verify(digest, RawSignature(blob));
  }
  const auto signature = Output(
      [&](BYTE* out, ULONG* n) { return SKF_RSASignData(container, digest.data(), 32, out, n); });
  return signature && rsa->Verify("", digest, *signature);
}

bool Party::SharesSessionKeysWith(HCONTAINER container) const {
  const Buffer session_key = Pattern(16, 1);
  const Buffer wrapped = Wrap(session_key);
  const Buffer message = Text("for the container only");
  const Buffer cipher = Encrypt("SM4-CBC", session_key, {}, message, true);
  HANDLE key = nullptr;
  if (SKF_ImportSessionKey(container, SGD_SM4_CBC, wrapped.data(), SizeOf(wrapped), &key) !=
      SAR_OK) {
    return false;
  }
  SKF_DecryptInit(key, {.PaddingType = 1});
  const auto plain = Output(
      [&](BYTE* out, ULONG* n) { return SKF_Decrypt(key, cipher.data(), SizeOf(cipher), out, n); });
  SKF_CloseHandle(key);
  // A failed decryption leaves no value, which differs from the message.
  return plain == message;
}

ULONG Party::ImportInto(HCONTAINER container, uint8_t damage) const {
  const Buffer session_key = Pattern(16, 2);
  // The session key is wrapped for the container's signature key, which must exist already, or
  // value() throws.
  const Buffer wrapped = Of(container).value().Wrap(session_key);
  // A D of 32 bytes fills two blocks and needs no padding, while the DER of an RSA key varies in
  // length and gets it.
  Buffer encrypted = Encrypt("SM4-ECB", session_key, {}, sm2 ? sm2->D() : rsa->PrivateDer(), !sm2);
  encrypted[sm2 ? 0 : 64] += damage;
  if (rsa) {
    return SKF_ImportRSAKeyPair(container, SGD_SM4_ECB, wrapped.data(), SizeOf(wrapped),
                                encrypted.data(), SizeOf(encrypted));
  }
  const Buffer envelope = Envelope(*sm2, encrypted, wrapped);
  return SKF_ImportECCKeyPair(container,
                              reinterpret_cast<const ENVELOPEDKEYBLOB*>(envelope.data()));
}

ULONG GenerateKey(HCONTAINER container, ULONG bits) {
  ECCPUBLICKEYBLOB ecc{};
  RSAPUBLICKEYBLOB rsa{};
  const ULONG rc = bits == 256 ? SKF_GenECCKeyPair(container, SGD_SM2_1, &ecc)
                               : SKF_GenRSAKeyPair(container, bits, &rsa);
  const auto exported =
      Output([&](BYTE* out, ULONG* n) { return SKF_ExportPublicKey(container, TRUE, out, n); });
  // The export is compared only after a success, and an export that fails then counts as a
  // different key.
  if (rc == SAR_OK && exported != (bits == 256 ? BlobBytes(ecc) : BlobBytes(rsa))) {
    throw std::logic_error("the generation and the export tell different keys");
  }
  return rc;
}

ULONG ImportCertificate(HCONTAINER container, const Buffer& der, BOOL signature) {
  return SKF_ImportCertificate(container, signature, der.data(), SizeOf(der));
}

std::optional<Buffer> CertificateOf(HCONTAINER container, BOOL signature) {
  return Output(
      [&](BYTE* out, ULONG* n) { return SKF_ExportCertificate(container, signature, out, n); });
}

}  // namespace test
