// The certificates of a container.

#include <array>

#include "crypto/certificate.h"
#include "device/device_guard.h"
#include "skf/host_buffers.h"
#include "skf/skf_impl.h"

namespace Zemba {
namespace {

constexpr size_t kMaxCertificateSize = 4096;

bool Certifies(Bytes certificate, const KeyPair& key) {
  std::array<uint8_t, MAX_RSA_MODULUS_LEN> certified{};
  uint32_t length = 0;
  return key.Exists() && Crypto_GetCertPublicKey(certificate, certified, &length) == 1 &&
         Equal(Bytes(certified).first(length), key.public_value);
}

}  // namespace

ULONG CSKFImpl::_SKF_ImportCertificate(HCONTAINER container, BOOL signature,
                                       const BYTE* certificate, ULONG length) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ContainerRecord>(container);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (!certificate || length == 0 || length > kMaxCertificateSize) return SAR_INVALIDPARAMERR;
  const Bytes der(certificate, length);
  const KeyUsage usage = UsageOf(signature);
  const uint32_t id = record->DeviceId();
  const CDeviceGuard hold(id);
  KeyPair key = record->Key(usage);
  if (!Certifies(der, key)) return SAR_INDATAERR;

  // The key may have been replaced through another handle, and its certificate must then stay.
  KeyPair stored;
  if (!hold.Device() || ReadContainerPublicKey(id, record->Name(), usage, &stored) != SAR_OK) {
    return SAR_FAIL;
  }
  if (stored.public_value != key.public_value) return SAR_INDATAERR;

  const KeyObjectInfo info = {.owner = record->Name(), .key_number = stored.number, .usage = usage};
  if (const ULONG rc = WriteKeyObjects(id, info, {}, der); rc != SAR_OK) return rc;
  key.certificate.assign(der.begin(), der.end());
  record->SetKey(usage, std::move(key));
  return SAR_OK;
}

ULONG CSKFImpl::_SKF_ExportCertificate(HCONTAINER container, BOOL signature, BYTE* out,
                                       ULONG* out_length) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ContainerRecord>(container);
  if (!record) return SAR_INVALIDHANDLEERR;
  return Deliver(record->Key(UsageOf(signature)).certificate, out, out_length);
}

}  // namespace Zemba
