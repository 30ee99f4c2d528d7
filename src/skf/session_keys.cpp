// Where session keys come from, and how they go.

#include "common/results.h"
#include "crypto/rsa.h"
#include "device/token_commands.h"
#include "skf/blobs.h"
#include "skf/caller_keys.h"
#include "skf/host_buffers.h"
#include "skf/skf_impl.h"
#include "skf/symmetric_key.h"

namespace Zemba {
namespace {

// Draws a key from the token. It gets its handle only if `wrap`, which is given its bytes,
// succeeds.
template <typename Wrap>
ULONG ExportNewSessionKey(uint32_t id, ULONG algorithm, HANDLE* session_key, Wrap wrap) {
  // Known algorithms that are refused for session keys have a key length too, so the callers' test
  // for a length of zero lets them through to this one.
  if (!IsSessionKeyAlgorithm(algorithm)) return SAR_INVALIDPARAMERR;
  SecretBytes key(SymmetricKeyLength(algorithm));
  if (Dev_GenRandom(id, key) != kOk) return SAR_FAIL;
  // The handle is made last. If wrapping fails, no record is left behind and `*session_key` keeps
  // its old value.
  if (const ULONG rc = wrap(Bytes(key)); rc != SAR_OK) return rc;
  *session_key = NewHandle(std::make_shared<SymmetricKeyRecord>(id, algorithm, key.data()));
  return SAR_OK;
}

}  // namespace

ULONG CSKFImpl::_SKF_SetSymmKey(DEVHANDLE device, const BYTE* key, ULONG algorithm,
                                HANDLE* session_key) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<DeviceRecord>(device);
  if (!record) return SAR_INVALIDHANDLEERR;
  // No length comes with the key. The record reads SymmetricKeyLength() bytes from the pointer, 16
  // for SGD_SM4_CBC and 24 for SGD_3DES_CBC, so the host's buffer must hold at least that many.
  if (!IsSessionKeyAlgorithm(algorithm) || !key || !session_key) return SAR_INVALIDPARAMERR;
  *session_key = NewHandle(std::make_shared<SymmetricKeyRecord>(record->id, algorithm, key));
  return SAR_OK;
}

ULONG CSKFImpl::_SKF_ImportSessionKey(HCONTAINER container, ULONG algorithm,
                                      const BYTE* wrapped_key, ULONG wrapped_length,
                                      HANDLE* session_key) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ContainerRecord>(container);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (wrapped_key == nullptr || session_key == nullptr) return SAR_INVALIDPARAMERR;
  // The type decides how the wrapped key is read: an ECC container takes a structure, any other
  // the bytes as they come. UnwrapSessionKey() is given the same type and requires the key to be
  // of it, so the reading and the key cannot disagree.
  const ULONG type = record->Key(kUsageEncryption).type;
  std::optional<ByteVector> raw;
  if (type == CONTAINER_TYPE_ECC) {
    // Many hosts state the size of the structure, or of what precedes Cipher, for a longer blob,
    // and then CipherLen alone tells how long it is. Any other length is the host's true one.
    if (wrapped_length < kCipherBlobHeadSize) return SAR_INDATALENERR;
    const auto& blob = *reinterpret_cast<const ECCCIPHERBLOB*>(wrapped_key);
    // By now the length is above the size of the head, so the subtraction cannot wrap around.
    if (wrapped_length > sizeof(ECCCIPHERBLOB) &&
        blob.CipherLen > wrapped_length - kCipherBlobHeadSize) {
      return SAR_INDATALENERR;
    }
    raw = RawSm2Cipher(blob);
    if (!raw) return SAR_INVALIDPARAMERR;
  }
  // Only a view: `raw` owns the converted bytes and has to live until the key is unwrapped.
  const Bytes wrapped = raw ? Bytes(*raw) : Bytes(wrapped_key, wrapped_length);
  std::shared_ptr<SymmetricKeyRecord> key;
  const ULONG rc = UnwrapSessionKey(*record, kUsageEncryption, type, wrapped, algorithm, &key);
  if (rc == SAR_OK) *session_key = NewHandle(key);
  return rc;
}

ULONG CSKFImpl::_SKF_RSAExportSessionKey(HCONTAINER container, ULONG algorithm,
                                         const RSAPUBLICKEYBLOB* public_key, BYTE* out,
                                         ULONG* out_length, HANDLE* session_key) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ContainerRecord>(container);
  if (!record) return SAR_INVALIDHANDLEERR;
  // A length of zero means that the algorithm is not in the table at all.
  if (SymmetricKeyLength(algorithm) == 0 || !public_key || !session_key) {
    return SAR_INVALIDHANDLEERR;
  }
  const std::optional<RsaPublicNumbers> recipient = RsaPublicKey(public_key);
  if (!recipient) return SAR_INVALIDPARAMERR;
  // Comes before the key is drawn, so asking for the size uses no random bytes and makes no
  // handle. The result is as long as the modulus, for example 256 bytes for a key of 2048 bits.
  if (const auto answer = AnswerIfNoRoom(recipient->modulus.size(), out, out_length)) {
    return *answer;
  }
  // The lambda refers to locals of this method, which is sound because ExportNewSessionKey() calls
  // it before returning and does not keep it.
  return ExportNewSessionKey(record->DeviceId(), algorithm, session_key, [&](Bytes key) {
    return DeliverRsaResult(Crypto_RsaPublicOperation, recipient->modulus, recipient->exponent, key,
                            kRsaPaddingPkcs1, out, out_length);
  });
}

ULONG CSKFImpl::_SKF_ECCExportSessionKey(HCONTAINER container, ULONG algorithm,
                                         const ECCPUBLICKEYBLOB* public_key, ECCCIPHERBLOB* out,
                                         HANDLE* session_key) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ContainerRecord>(container);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (SymmetricKeyLength(algorithm) == 0 || !public_key || !session_key) {
    return SAR_INVALIDHANDLEERR;
  }
  // There is no length to negotiate here, so a null `out` is an error and not a question about the
  // size.
  if (out == nullptr) return SAR_INVALIDPARAMERR;
  return ExportNewSessionKey(record->DeviceId(), algorithm, session_key,
                             [&](Bytes key) { return EncryptWithSm2(*public_key, key, out); });
}

ULONG CSKFImpl::_SKF_CloseHandle(HANDLE handle) {
  const CFunctionTrace trace(__func__);
  // The handle does not tell its kind, so each kind is tried in turn. One that is neither a
  // session key nor a digest is not released here, and the host still gets SAR_OK.
  if (!ReleaseHandle<SymmetricKeyRecord>(handle)) ReleaseHandle<DigestRecord>(handle);
  return SAR_OK;
}

}  // namespace Zemba
