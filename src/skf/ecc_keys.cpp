// SM2 key pairs on the token.

#include <array>

#include "crypto/key_blob.h"
#include "crypto/sm2.h"
#include "device/key_commands.h"
#include "skf/blobs.h"
#include "skf/key_pairs.h"
#include "skf/objects/public_value.h"
#include "skf/skf_impl.h"
#include "skf/symmetric_key.h"

namespace Zemba {
namespace {

// The envelope has no padding that would show a wrong session key, so the pair is tried out.
bool BelongTogether(Bytes point, Bytes private_key) {
  const std::array<uint8_t, kSm3DigestSize> digest = {1};
  std::array<uint8_t, kSm2SignatureSize> signature{};
  uint32_t der_length = 0;
  return Crypto_Sm2SignWithKey(private_key, digest, signature, &der_length, kSm2NoIdentity) == 0 &&
         Crypto_Sm2VerifyWithKey(point.first(kSm2NumberSize), point.last(kSm2NumberSize), digest,
                                 signature, {}, kSm2NoIdentity) == 1;
}

}  // namespace

ULONG CSKFImpl::_SKF_GenECCKeyPair(HCONTAINER container, ULONG algorithm,
                                   ECCPUBLICKEYBLOB* public_key) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ContainerRecord>(container);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (public_key == nullptr || algorithm != SGD_SM2_1) return SAR_INVALIDPARAMERR;
  const uint32_t id = record->DeviceId();
  const CDeviceGuard hold(id);
  if (!hold.Device() || !_GetPinStatus(id)) return SAR_USER_NOT_LOGGED_IN;

  uint32_t number = 0;
  PublicKey key;
  if (Dev_GenerateKeyPair(id, &number, kSm2Bits, kAlgorithmSm2) != kOk ||
      ReadPublicKeyFromToken(id, number, CKK_EC, &key) != kOk) {
    return SAR_FAIL;
  }
  const ULONG rc = StoreKeyPair(*record, kUsageSignature, {CONTAINER_TYPE_ECC, number, key.value});
  if (rc == SAR_OK) PutEccPublicKey(key.value, public_key);
  return rc;
}

ULONG CSKFImpl::_SKF_ImportECCKeyPair(HCONTAINER container, const ENVELOPEDKEYBLOB* envelope) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ContainerRecord>(container);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (envelope == nullptr) return SAR_INVALIDPARAMERR;
  const CDeviceGuard hold(record->DeviceId());
  if (!hold.Device() || !_GetPinStatus(record->DeviceId())) return SAR_USER_NOT_LOGGED_IN;
  const std::optional<ByteVector> wrapped = RawSm2Cipher(envelope->ECCCipherBlob);
  if (!wrapped || envelope->ulBits != kSm2Bits) return SAR_INVALIDPARAMERR;

  std::shared_ptr<SymmetricKeyRecord> session_key;
  SecretBytes private_key;
  ULONG rc = UnwrapSessionKey(*record, kUsageSignature, CONTAINER_TYPE_ECC, *wrapped,
                              envelope->ulSymmAlgID, &session_key);
  if (rc == SAR_OK) {
    rc = session_key->DecryptWhole(Sm2Number(envelope->cbEncryptedPriKey), false, &private_key);
  }
  if (rc != SAR_OK) return rc;
  const ECCPUBLICKEYBLOB& point = envelope->PubKey;
  return _ImportECCKeyPair(*record, Sm2Pair(point.XCoordinate, point.YCoordinate), private_key);
}

ULONG CSKFImpl::_ImportECCKeyPair(ContainerRecord& container, Bytes point, Bytes private_key) {
  if (!BelongTogether(point, private_key)) return SAR_FAIL;
  SecretArray<kKeyPairBlobSize> blob;
  StartKeyBlob(blob, kKeyPairMagic);
  PutKeyBlobComponent(blob, kSlotSm2Point, point);
  PutKeyBlobComponent(blob, kSlotSm2PrivateKey, private_key);

  KeyPair key = {.type = CONTAINER_TYPE_ECC, .public_value = {point.begin(), point.end()}};
  if (Dev_ImportKeyPair(container.DeviceId(), &key.number, kKeyPrivatePart | kKeySm2, blob) !=
      kOk) {
    return SAR_FAIL;
  }
  return StoreKeyPair(container, kUsageEncryption, std::move(key));
}

ULONG CSKFImpl::_SKF_ECCSignData(HCONTAINER container, const BYTE* digest, ULONG length,
                                 ECCSIGNATUREBLOB* signature) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ContainerRecord>(container);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (digest == nullptr || signature == nullptr) return SAR_INVALIDPARAMERR;
  const CDeviceGuard hold(record->DeviceId());
  const auto number = CurrentKeyNumber(hold, *record, record->MainUsage(), CONTAINER_TYPE_ECC);
  std::array<uint8_t, kSm2SignatureSize> made{};
  uint32_t made_size = Size32(made);
  if (!number ||
      Dev_EccSign(record->DeviceId(), *number, kSignSm3, {digest, length}, made.data(),
                  &made_size) != kOk ||
      made_size != made.size()) {
    return SAR_FAIL;
  }
  PutSm2Pair(made, signature->r, signature->s);
  return SAR_OK;
}

}  // namespace Zemba
