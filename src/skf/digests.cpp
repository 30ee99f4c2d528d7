// Digests, all in software.

#include <array>

#include "crypto/sm2.h"
#include "skf/blobs.h"
#include "skf/host_buffers.h"
#include "skf/skf_impl.h"

namespace Zemba {
namespace {

constexpr ULONG kMaxIdLength = 830;

// SM2 signs SM3(Z | message), where Z stands for the signer (GB/T 32918.2).
bool FeedSigner(SoftDigest* digest, const ECCPUBLICKEYBLOB& key, Bytes id) {
  std::array<uint8_t, kSm3DigestSize> z{};
  return Crypto_Sm2ComputeZ(Sm2Number(key.XCoordinate), Sm2Number(key.YCoordinate), id, z) == 1 &&
         Crypto_DigestUpdate(digest, z) == 1;
}

}  // namespace

SoftDigestId CSKFImpl::MapHashAlgorithm(ULONG algorithm, uint32_t* length) {
  switch (algorithm) {
    case SGD_SM3:
      *length = 32;
      return kDigestSm3;
    case SGD_SHA1:
      *length = 20;
      return kDigestSha1;
    case SGD_SHA256:
      *length = 32;
      return kDigestSha256;
    default:
      return kDigestNone;
  }
}

ULONG CSKFImpl::_SKF_DigestInit(DEVHANDLE device, ULONG algorithm,
                                const ECCPUBLICKEYBLOB* public_key, const BYTE* id, ULONG id_length,
                                HANDLE* digest) {
  const CFunctionTrace trace(__func__);
  if (!OpenHandle<DeviceRecord>(device)) return SAR_INVALIDHANDLEERR;
  if (digest == nullptr) return SAR_INVALIDPARAMERR;
  const auto record = std::make_shared<DigestRecord>();
  if (Crypto_DigestInit(&record->running, MapHashAlgorithm(algorithm, &record->length)) != 1) {
    return SAR_FAIL;
  }
  *digest = nullptr;
  if (algorithm == SGD_SM3) {
    if (!public_key || !id || id_length > kMaxIdLength) return SAR_INVALIDPARAMERR;
    if (!FeedSigner(record->running.get(), *public_key, {id, id_length})) return SAR_FAIL;
  }
  *digest = NewHandle(record);
  return SAR_OK;
}

ULONG CSKFImpl::_SKF_Digest(HANDLE digest, const BYTE* data, ULONG length, BYTE* out,
                            ULONG* out_length) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<DigestRecord>(digest);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (const auto answer = AnswerIfNoRoom(record->length, out, out_length)) return *answer;
  const CCriticalSectionLock lock(record->lock);
  const ULONG rc = _SKF_DigestUpdate(digest, data, length);
  return rc != SAR_OK ? rc : _SKF_DigestFinal(digest, out, out_length);
}

ULONG CSKFImpl::_SKF_DigestUpdate(HANDLE digest, const BYTE* data, ULONG length) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<DigestRecord>(digest);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (data == nullptr || length == 0) return SAR_INVALIDPARAMERR;
  const CCriticalSectionLock lock(record->lock);
  if (!record->running) return SAR_FAIL;
  return Crypto_DigestUpdate(record->running.get(), {data, length}) == 1 ? SAR_OK : SAR_FAIL;
}

ULONG CSKFImpl::_SKF_DigestFinal(HANDLE digest, BYTE* out, ULONG* out_length) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<DigestRecord>(digest);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (const auto answer = AnswerIfNoRoom(record->length, out, out_length)) return *answer;
  const CCriticalSectionLock lock(record->lock);
  uint32_t written = 0;
  if (!record->running ||
      Crypto_DigestFinal(std::move(record->running), {out, record->length}, &written) != 1) {
    return SAR_FAIL;
  }
  *out_length = written;
  return SAR_OK;
}

}  // namespace Zemba
