#include "skf/caller_keys.h"

#include <algorithm>
#include <array>

#include "crypto/key_blob.h"
#include "crypto/rsa_blob.h"
#include "crypto/sm2.h"
#include "skf/blobs.h"
#include "skf/host_buffers.h"
#include "skf/skf_impl.h"

namespace Zemba {
namespace {

template <typename EccBlob>
bool IsSm2Key(const EccBlob* blob) {
  return blob != nullptr && blob->BitLen == kSm2Bits;
}

// Whether libcrypto takes `block` for the raw operation: a number below the modulus, as long as it
// or, for the public operation, shorter. The host must hear of a refusal at its size query already.
// A shorter block is below any modulus that RsaModulus gives.
bool IsRawBlock(Bytes block, Bytes modulus, bool may_be_shorter) {
  if (block.empty() || block.size() > modulus.size()) return false;
  if (block.size() < modulus.size()) return may_be_shorter;
  return std::ranges::lexicographical_compare(block, modulus);
}

}  // namespace

ULONG DeliverRsaResult(RsaOperation operation, Bytes modulus, Bytes exponent, Bytes in,
                       uint32_t flags, BYTE* out, ULONG* out_length) {
  if (const auto answer = AnswerIfNoRoom(modulus.size(), out, out_length)) return *answer;
  SecretBytes block(modulus.size());
  if (operation(modulus, exponent, in, block, flags) != std::ssize(block)) return SAR_FAIL;
  return Deliver(block, out, out_length);
}

ULONG EncryptWithSm2(const ECCPUBLICKEYBLOB& key, Bytes message, ECCCIPHERBLOB* out) {
  if (!IsSm2Key(&key) || message.size() > kMaxSm2MessageSize) return SAR_INVALIDPARAMERR;
  ByteVector raw(message.size() + kSm2CipherOverhead);
  uint32_t length = 0;
  if (Crypto_Sm2EncryptWithKey(Sm2Number(key.XCoordinate), Sm2Number(key.YCoordinate), message, raw,
                               &length) != std::ssize(raw)) {
    return SAR_FAIL;
  }
  PutRawSm2Cipher(raw, out);
  return SAR_OK;
}

ULONG CSKFImpl::_SKF_RSAVerify(DEVHANDLE device, const RSAPUBLICKEYBLOB* public_key,
                               const BYTE* data, ULONG length, const BYTE* signature,
                               ULONG signature_length) {
  const CFunctionTrace trace(__func__);
  if (!OpenHandle<DeviceRecord>(device)) return SAR_INVALIDHANDLEERR;
  const std::optional<RsaPublicNumbers> signer = RsaPublicKey(public_key);
  if (!signer || data == nullptr || signature == nullptr) return SAR_INVALIDPARAMERR;
  std::array<uint8_t, MAX_RSA_MODULUS_LEN> recovered{};
  const int size =
      Crypto_RsaPublicOperation(signer->modulus, signer->exponent, {signature, signature_length},
                                recovered, kRsaDecrypt | kRsaPaddingPkcs1);
  return size > 0 && Equal(Bytes(recovered).first(size), {data, length}) ? SAR_OK : SAR_FAIL;
}

ULONG CSKFImpl::_SKF_ECCVerify(DEVHANDLE device, const ECCPUBLICKEYBLOB* public_key,
                               const BYTE* digest, ULONG length,
                               const ECCSIGNATUREBLOB* signature) {
  const CFunctionTrace trace(__func__);
  if (!OpenHandle<DeviceRecord>(device)) return SAR_INVALIDHANDLEERR;
  if (!public_key || !digest || !signature) return SAR_INVALIDPARAMERR;
  const int valid = Crypto_Sm2VerifyWithKey(
      Sm2Number(public_key->XCoordinate), Sm2Number(public_key->YCoordinate), {digest, length},
      Sm2Pair(signature->r, signature->s), {}, kSm2NoIdentity);
  return valid == 1 ? SAR_OK : SAR_FAIL;
}

ULONG CSKFImpl::_SKF_GenExtRSAKey(DEVHANDLE /*device*/, ULONG bits,
                                  RSAPRIVATEKEYBLOB* private_key) {
  const CFunctionTrace trace(__func__);
  if (!IsRsaKeySize(bits) || private_key == nullptr) return SAR_INVALIDPARAMERR;
  SecretArray<kKeyPairBlobSize> blob;
  uint32_t length = 0;
  if (Crypto_GenerateRsaKeyBlob(bits, LoadBe32(kRsaExponent.data()), blob, &length) != 1) {
    return SAR_GENRSAKEYERR;
  }

  *private_key = {.AlgID = SGD_RSA, .BitLen = bits};
  const std::pair<KeySlot, MutableBytes> fields[] = {
      {kSlotModulus, private_key->Modulus},
      {kSlotPublicExponent, private_key->PublicExponent},
      {kSlotPrivateExponent, private_key->PrivateExponent},
      {kSlotPrime1, private_key->Prime1},
      {kSlotPrime2, private_key->Prime2},
      {kSlotExponent1, private_key->Prime1Exponent},
      {kSlotExponent2, private_key->Prime2Exponent},
      {kSlotCoefficient, private_key->Coefficient},
  };
  for (const auto& [slot, field] : fields) {
    const std::optional<Bytes> number = KeyBlobComponent(Bytes(blob).first(length), slot);
    if (!number || !CopyRightAligned(field, *number)) return SAR_GENRSAKEYERR;
  }
  return SAR_OK;
}

ULONG CSKFImpl::_SKF_ExtRSAPubKeyOperation(DEVHANDLE device, const RSAPUBLICKEYBLOB* public_key,
                                           const BYTE* data, ULONG length, BYTE* out,
                                           ULONG* out_length) {
  const CFunctionTrace trace(__func__);
  if (!OpenHandle<DeviceRecord>(device)) return SAR_INVALIDHANDLEERR;
  const std::optional<RsaPublicNumbers> key = RsaPublicKey(public_key);
  if (!key || data == nullptr || !IsRawBlock({data, length}, key->modulus, true)) {
    return SAR_INVALIDPARAMERR;
  }
  return DeliverRsaResult(Crypto_RsaPublicOperation, key->modulus, key->exponent, {data, length},
                          kRsaDecrypt | kRsaPaddingNone, out, out_length);
}

ULONG CSKFImpl::_SKF_ExtRSAPriKeyOperation(DEVHANDLE device, const RSAPRIVATEKEYBLOB* private_key,
                                           const BYTE* data, ULONG length, BYTE* out,
                                           ULONG* out_length) {
  const CFunctionTrace trace(__func__);
  if (!OpenHandle<DeviceRecord>(device)) return SAR_INVALIDHANDLEERR;
  const std::optional<Bytes> modulus = RsaModulus(private_key);
  if (!modulus || data == nullptr || !IsRawBlock({data, length}, *modulus, false)) {
    return SAR_INVALIDPARAMERR;
  }
  const Bytes exponent = Bytes(private_key->PrivateExponent).last(modulus->size());
  return DeliverRsaResult(Crypto_RsaPrivateOperation, *modulus, exponent, {data, length},
                          kRsaPaddingNone, out, out_length);
}

ULONG CSKFImpl::_SKF_ExtECCEncrypt(DEVHANDLE device, const ECCPUBLICKEYBLOB* public_key,
                                   const BYTE* data, ULONG length, ECCCIPHERBLOB* out) {
  const CFunctionTrace trace(__func__);
  if (!OpenHandle<DeviceRecord>(device)) return SAR_INVALIDHANDLEERR;
  if (!public_key || !data || !out) return SAR_INVALIDPARAMERR;
  return EncryptWithSm2(*public_key, {data, length}, out);
}

ULONG CSKFImpl::_SKF_ExtECCDecrypt(DEVHANDLE device, const ECCPRIVATEKEYBLOB* private_key,
                                   const ECCCIPHERBLOB* cipher, BYTE* out, ULONG* out_length) {
  const CFunctionTrace trace(__func__);
  if (!OpenHandle<DeviceRecord>(device)) return SAR_INVALIDHANDLEERR;
  const std::optional<Bytes> text = cipher != nullptr ? CipherText(*cipher) : std::nullopt;
  if (!IsSm2Key(private_key) || !text) return SAR_INVALIDPARAMERR;
  if (const auto answer = AnswerIfNoRoom(text->size(), out, out_length)) return *answer;

  ByteVector der(text->size() + kSm2DerCipherOverhead);
  uint32_t der_length = 0;
  Crypto_Sm2CipherToDer(Sm2Number(cipher->XCoordinate), Sm2Number(cipher->YCoordinate), *text,
                        cipher->HASH, der, &der_length);
  der.resize(der_length);
  *out_length =
      Crypto_Sm2DecryptWithKey(Sm2Number(private_key->PrivateKey), der, {out, text->size()});
  return *out_length != 0 ? SAR_OK : SAR_FAIL;
}

ULONG CSKFImpl::_SKF_ExtECCSign(DEVHANDLE device, const ECCPRIVATEKEYBLOB* private_key,
                                const BYTE* digest, ULONG length, ECCSIGNATUREBLOB* signature) {
  const CFunctionTrace trace(__func__);
  if (!OpenHandle<DeviceRecord>(device)) return SAR_INVALIDHANDLEERR;
  if (!IsSm2Key(private_key) || !digest || !signature) return SAR_INVALIDPARAMERR;
  std::array<uint8_t, kSm2SignatureSize> made{};
  uint32_t der_length = 0;
  if (Crypto_Sm2SignWithKey(Sm2Number(private_key->PrivateKey), {digest, length}, made, &der_length,
                            kSm2NoIdentity) != 0) {
    return SAR_FAIL;
  }
  PutSm2Pair(made, signature->r, signature->s);
  return SAR_OK;
}

ULONG CSKFImpl::_SKF_ExtECCVerify(DEVHANDLE device, const ECCPUBLICKEYBLOB* public_key,
                                  const BYTE* digest, ULONG length,
                                  const ECCSIGNATUREBLOB* signature) {
  const CFunctionTrace trace(__func__);
  if (!OpenHandle<DeviceRecord>(device)) return SAR_INVALIDHANDLEERR;
  if (!IsSm2Key(public_key)) return SAR_INVALIDPARAMERR;
  return _SKF_ECCVerify(device, public_key, digest, length, signature);
}

}  // namespace Zemba
