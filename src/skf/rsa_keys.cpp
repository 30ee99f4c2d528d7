// RSA key pairs on the token.

#include <array>

#include "crypto/key_blob.h"
#include "crypto/rsa_blob.h"
#include "device/key_commands.h"
#include "skf/blobs.h"
#include "skf/host_buffers.h"
#include "skf/key_pairs.h"
#include "skf/objects/public_value.h"
#include "skf/skf_impl.h"
#include "skf/symmetric_key.h"

namespace Zemba {
namespace {

using namespace std::string_view_literals;

constexpr size_t kMaxEncryptedKeySize = 4096;

struct HashKind {
  size_t size;
  uint32_t flag;
  std::string_view digest_info;  // what precedes the hash (PKCS #1)
};

// The prefixes contain zero bytes, so the literals need their sv suffix: a view made from a plain
// literal would end at the first zero. No prefix plus hash is as long as any bare hash in the
// table, so the length of the data fits one row at most.
constexpr std::array<HashKind, 5> kHashKinds = {{
    {16, kSignMd5, "\x30\x20\x30\x0C\x06\x08\x2A\x86\x48\x86\xF7\x0D\x02\x05\x05\x00\x04\x10"sv},
    {20, kSignSha1, "\x30\x21\x30\x09\x06\x05\x2B\x0E\x03\x02\x1A\x05\x00\x04\x14"sv},
    {32, kSignSha256,
     "\x30\x31\x30\x0D\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20"sv},
    {48, kSignSha384,
     "\x30\x41\x30\x0D\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x02\x05\x00\x04\x30"sv},
    {64, kSignSha512,
     "\x30\x51\x30\x0D\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x03\x05\x00\x04\x40"sv},
}};

// The stored object, and so every later export, knows no other exponent.
bool IsStorable(Bytes modulus, Bytes exponent) {
  // Starts as zeros, so an exponent shorter than the field is compared as if it had leading zeros.
  std::array<uint8_t, kRsaExponent.size()> field{};
  return IsRsaKeySize(modulus.size() * 8) && CopyRightAligned(field, exponent) &&
         field == kRsaExponent;
}

}  // namespace

ULONG CSKFImpl::_SKF_GenRSAKeyPair(HCONTAINER container, ULONG bits, RSAPUBLICKEYBLOB* public_key) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ContainerRecord>(container);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (!IsRsaKeySize(bits) || public_key == nullptr) return SAR_INVALIDPARAMERR;
  const uint32_t id = record->DeviceId();
  const CDeviceGuard hold(id);
  if (!hold.Device() || !_GetPinStatus(id)) return SAR_USER_NOT_LOGGED_IN;

  uint32_t number = 0;
  PublicKey key;
  // The public half is read back from the token and checked before the container is touched. A
  // modulus of another size than was asked for, or an exponent that cannot be stored, leaves the
  // container with the pair it had.
  if (Dev_GenerateKeyPair(id, &number, bits, kAlgorithmRsa) != kOk ||
      ReadPublicKeyFromToken(id | kSkipSelection, number, CKK_RSA, &key) != kOk ||
      key.value.size() * 8 != bits || !IsStorable(key.value, key.exponent)) {
    return SAR_GENRSAKEYERR;
  }
  const ULONG rc = StoreKeyPair(*record, kUsageSignature, {CONTAINER_TYPE_RSA, number, key.value});
  // The host gets the public key only once the container holds the pair, so it never sees a key
  // that it could not use afterwards.
  if (rc == SAR_OK) PutRsaPublicKey(key.value, public_key);
  return rc;
}

ULONG CSKFImpl::_SKF_ImportRSAKeyPair(HCONTAINER container, ULONG algorithm,
                                      const BYTE* wrapped_key, ULONG wrapped_length,
                                      const BYTE* encrypted, ULONG encrypted_length) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ContainerRecord>(container);
  if (!record) return SAR_INVALIDHANDLEERR;
  // An empty input has to stop here. DecryptWhole() sizes its output by the input, and the data
  // pointer of an empty buffer may be null, which Run() takes for a question about the size.
  if (!wrapped_key || !encrypted || encrypted_length == 0 ||
      encrypted_length > kMaxEncryptedKeySize) {
    return SAR_INVALIDPARAMERR;
  }
  const CDeviceGuard hold(record->DeviceId());
  if (!hold.Device() || !_GetPinStatus(record->DeviceId())) return SAR_USER_NOT_LOGGED_IN;

  std::shared_ptr<SymmetricKeyRecord> session_key;
  SecretBytes der;
  // Two layers come off in turn. The container's signature key opens the session key, and the
  // session key opens the DER key pair, whose padding is removed as well. The container therefore
  // needs its RSA signature pair before it can take an encryption pair.
  ULONG rc = UnwrapSessionKey(*record, kUsageSignature, CONTAINER_TYPE_RSA,
                              {wrapped_key, wrapped_length}, algorithm, &session_key);
  if (rc == SAR_OK) rc = session_key->DecryptWhole({encrypted, encrypted_length}, true, &der);
  return rc != SAR_OK ? rc : _ImportRSAKeyPair(*record, der);
}

ULONG CSKFImpl::_ImportRSAKeyPair(ContainerRecord& container, Bytes der) {
  SecretArray<kKeyPairBlobSize> blob;
  // A damaged key must not take the place of a sound one.
  if (Crypto_DerKeyToSizedBlob(der, blob) != 1 || !Crypto_IsConsistentKeyBlob(blob)) {
    return SAR_FAIL;
  }
  // A component that is missing goes on as an empty one, so that the test for a storable key deals
  // with both cases.
  const Bytes modulus = KeyBlobComponent(blob, kSlotModulus).value_or(Bytes());
  if (!IsStorable(modulus, KeyBlobComponent(blob, kSlotPublicExponent).value_or(Bytes()))) {
    return SAR_FAIL;
  }

  KeyPair key = {.type = CONTAINER_TYPE_RSA, .public_value = {modulus.begin(), modulus.end()}};
  // The token chooses the number, which goes into the same KeyPair that StoreKeyPair() then ties
  // to the container. The public value was copied out of the blob, which ends with this method.
  if (Dev_ImportKeyPair(container.DeviceId(), &key.number, kKeyPrivatePart, blob) != kOk) {
    return SAR_FAIL;
  }
  return StoreKeyPair(container, kUsageEncryption, std::move(key));
}

ULONG CSKFImpl::_SKF_RSASignData(HCONTAINER container, const BYTE* data, ULONG length,
                                 BYTE* signature, ULONG* signature_length) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ContainerRecord>(container);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (data == nullptr || length == 0) return SAR_INVALIDPARAMERR;
  // The size comes from the record alone, so a host that only asks how much room it needs is
  // answered without the device being held or anything being signed.
  const size_t size = record->Key(record->MainUsage()).public_value.size();
  if (const auto answer = AnswerIfNoRoom(size, signature, signature_length)) return *answer;

  const CDeviceGuard hold(record->DeviceId());
  // The key is looked up again under the guard, because another thread or process may have
  // replaced it since its size was read. A new key of another size is caught below, where the
  // signature must have exactly the size announced.
  const auto number = CurrentKeyNumber(hold, *record, record->MainUsage(), CONTAINER_TYPE_RSA);
  Bytes to_sign(data, length);
  uint32_t flags = 0;
  _SKF_RSAGetParam(&to_sign, &flags);
  std::array<uint8_t, MAX_RSA_MODULUS_LEN> made{};
  uint32_t made_size = Size32(made);
  if (!number ||
      Dev_RsaSign(record->DeviceId(), *number, flags, to_sign, made.data(), &made_size) != kOk ||
      made_size != size) {
    return SAR_FAIL;
  }
  return Deliver(Bytes(made).first(size), signature, signature_length);
}

// The token puts the DigestInfo back itself. Anything else it pads as it is.
ULONG CSKFImpl::_SKF_RSAGetParam(Bytes* data, uint32_t* flags) {
  *flags = 0;
  // For example, 51 bytes that begin with the 19 of the SHA-256 prefix become their last 32, with
  // kSignSha256. A bare 32 bytes stay as they are, with kSignSha256 and kSignBareHash. With 40
  // bytes no row fits, so the data is unchanged and the flags stay 0.
  for (const HashKind& hash : kHashKinds) {
    if (data->size() == hash.size) {
      *flags = hash.flag | kSignBareHash;
    } else if (data->size() == hash.digest_info.size() + hash.size &&
               AsText(*data).starts_with(hash.digest_info)) {
      *flags = hash.flag;
      *data = data->last(hash.size);
      break;
    }
  }
  return SAR_OK;
}

}  // namespace Zemba
