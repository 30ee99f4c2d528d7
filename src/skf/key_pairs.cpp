#include "skf/key_pairs.h"

#include <algorithm>

#include "device/key_commands.h"
#include "skf/blobs.h"
#include "skf/host_buffers.h"
#include "skf/objects/public_value.h"
#include "skf/skf_impl.h"
#include "skf/symmetric_key.h"

namespace Zemba {
namespace {

// Room for an RSA block and for an SM2 plaintext.
constexpr size_t kMaxUnwrappedSize = kMaxSm2MessageSize;

}  // namespace

std::optional<uint32_t> CurrentKeyNumber(const CDeviceGuard& hold, ContainerRecord& container,
                                         KeyUsage usage, ULONG type) {
  KeyPair key = container.Key(usage);
  if (!hold.Device() || !key.Exists() || key.type != type) return std::nullopt;
  const uint32_t content_stamp = hold.Device()->Area().content_stamp;
  if (key.content_stamp == content_stamp) return key.number;

  PublicKey on_token;
  const uint32_t key_type = type == CONTAINER_TYPE_RSA ? CKK_RSA : CKK_EC;
  if (ReadPublicKeyFromToken(container.DeviceId(), key.number, key_type, &on_token) != kOk ||
      on_token.value != key.public_value) {
    return std::nullopt;
  }
  key.content_stamp = content_stamp;
  container.SetKey(usage, key);
  return key.number;
}

ULONG CSKFImpl::StoreKeyPair(ContainerRecord& container, KeyUsage usage, KeyPair key) {
  const uint32_t id = container.DeviceId();
  const CDeviceGuard hold(id);
  const KeyObjectInfo info = {
      .owner = container.Name(), .key_number = key.number, .usage = usage, .key_type = key.type};
  if (!hold.Device() || WriteKeyObjects(id, info, key.public_value, {}) != SAR_OK) return SAR_FAIL;
  // The pair is stored whatever becomes of this: a missing name list is made up for at loading.
  WriteNameListObject(id, container.Name());
  key.content_stamp = hold.Device()->Area().content_stamp;
  container.SetKey(usage, std::move(key));
  return SAR_OK;
}

ULONG CSKFImpl::UnwrapSessionKey(ContainerRecord& container, KeyUsage usage, ULONG type,
                                 Bytes wrapped, ULONG algorithm,
                                 std::shared_ptr<SymmetricKeyRecord>* session_key) {
  if (!IsSessionKeyAlgorithm(algorithm)) return SAR_INVALIDPARAMERR;
  const uint32_t id = container.DeviceId();
  const CDeviceGuard hold(id);
  const std::optional<uint32_t> number = CurrentKeyNumber(hold, container, usage, type);
  if (!number) return SAR_FAIL;

  SecretArray<kMaxUnwrappedSize> plain;
  uint32_t length = Size32(plain);
  const auto decrypt = type == CONTAINER_TYPE_RSA ? Dev_PrivateDecrypt : Dev_EccDecrypt;
  if (decrypt(id, *number, wrapped, plain.data(), &length) != kOk) return SAR_RSADECERR;
  Bytes key = Bytes(plain).first(length);
  if (type == CONTAINER_TYPE_RSA) key = key.first(StripPkcs1Padding(key, plain));
  if (key.size() < SymmetricKeyLength(algorithm)) return SAR_RSADECERR;
  *session_key = std::make_shared<SymmetricKeyRecord>(id, algorithm, key.data());
  return SAR_OK;
}

// The block reads 00 02, at least eight bytes that are not zero, 00, the key.
size_t CSKFImpl::StripPkcs1Padding(Bytes block, MutableBytes out) {
  constexpr uint8_t kHeader[] = {0x00, 0x02};
  constexpr ptrdiff_t kMinPadding = 8;
  if (!Equal(AtMost(block, sizeof kHeader), kHeader)) return 0;
  const Bytes rest = block.subspan(sizeof kHeader);
  const auto separator = std::ranges::find(rest, 0);
  if (separator == rest.end() || separator - rest.begin() < kMinPadding) return 0;
  const Bytes key(separator + 1, rest.end());
  return CopyBytes(out, key) ? key.size() : 0;
}

ULONG CSKFImpl::_SKF_ExportPublicKey(HCONTAINER container, BOOL signature, BYTE* out,
                                     ULONG* out_length) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<ContainerRecord>(container);
  if (!record) return SAR_INVALIDHANDLEERR;
  const KeyPair key = record->Key(UsageOf(signature));
  if (!key.Exists() && out != nullptr) return SAR_FAIL;
  const ULONG type = key.Exists() ? key.type : record->Key(record->MainUsage()).type;
  if (type == CONTAINER_TYPE_RSA) {
    RSAPUBLICKEYBLOB blob{};
    PutRsaPublicKey(key.public_value, &blob);
    return Deliver(BytesOf(blob), out, out_length);
  }
  ECCPUBLICKEYBLOB blob{};
  if (key.Exists()) PutEccPublicKey(key.public_value, &blob);
  return Deliver(BytesOf(blob), out, out_length);
}

}  // namespace Zemba
