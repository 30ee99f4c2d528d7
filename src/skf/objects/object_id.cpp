#include "skf/objects/object_id.h"

#include <array>

#include "crypto/certificate.h"
#include "crypto/key_blob.h"
#include "crypto/soft_digest.h"
#include "skf/objects/object_cache.h"
#include "skf/objects/public_value.h"

namespace Zemba {
namespace {

ByteVector CertificateId(uint32_t handle) {
  const std::optional<SecretBytes> certificate = Cache_ReadValue(handle, CKA_VALUE);
  std::array<uint8_t, kKeySlotSize> key{};
  uint32_t length = 0;
  if (!certificate || Crypto_GetCertPublicKey(*certificate, key, &length) != 1) return {};
  return Cache_Sha1(Bytes(key).first(length));
}

}  // namespace

ByteVector Cache_ComputeObjectId(uint32_t object_class, uint32_t handle) {
  if (object_class == CKO_CERTIFICATE) return CertificateId(handle);
  if (object_class != CKO_PUBLIC_KEY && object_class != CKO_PRIVATE_KEY) return {};
  return Cache_ComputeKeyId(handle);
}

ByteVector Cache_ComputeKeyId(uint32_t handle) {
  const ObjectPtr object = Cache_FindObject(handle);
  const std::optional<uint32_t> type = PublicValueType(handle);
  if (!object || !type) return {};

  const auto read_value = [&] {
    return Cache_GetAttribute(*object, *type).value_or(SecretBytes());
  };
  const uint32_t key_number = Cache_ReadNumber(handle, ATTR_KEY_NUMBER);
  if (read_value().empty() && key_number != 0) {
    FillPublicValueFromToken(handle, object->slot, key_number);
  }
  const SecretBytes value = read_value();
  return value.empty() ? ByteVector() : Cache_Sha1(value);
}

ByteVector Cache_Sha1(Bytes data) {
  ByteVector digest(kMaxDigestSize);
  digest.resize(Crypto_Digest(kDigestSha1, data, digest));
  return digest;
}

}  // namespace Zemba
