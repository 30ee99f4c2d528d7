// Encrypting and decrypting with a session key.

#include <limits>

#include "skf/skf_impl.h"
#include "skf/symmetric_key.h"

namespace Zemba {
namespace {

using enum SymmetricKeyRecord::Direction;
using enum SymmetricKeyRecord::Steps;

// libcrypto counts in signed 32 bits, and a result is a little longer than its input.
constexpr ULONG kMaxInputSize = std::numeric_limits<int32_t>::max() - 64;

ULONG Start(HANDLE key, SymmetricKeyRecord::Direction direction,
            const BLOCKCIPHERPARAM& parameters) {
  const auto record = OpenHandle<SymmetricKeyRecord>(key);
  return record ? record->Start(direction, parameters) : SAR_INVALIDHANDLEERR;
}

ULONG Run(HANDLE key, SymmetricKeyRecord::Direction direction, SymmetricKeyRecord::Steps steps,
          const BYTE* data, ULONG length, BYTE* out, ULONG* out_length) {
  const auto record = OpenHandle<SymmetricKeyRecord>(key);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (out_length == nullptr || length > kMaxInputSize) return SAR_INVALIDPARAMERR;
  // An encryption takes empty input, and needs none to tell a size.
  const bool needs_data = direction == kDecrypt ? steps != kFinal : length != 0 && out != nullptr;
  if (needs_data && (data == nullptr || length == 0)) return SAR_INVALIDPARAMERR;
  return record->Run(direction, steps, {data, length}, out, out_length);
}

}  // namespace

ULONG CSKFImpl::_SKF_EncryptInit(HANDLE key, BLOCKCIPHERPARAM parameters) {
  const CFunctionTrace trace(__func__);
  return Start(key, kEncrypt, parameters);
}

ULONG CSKFImpl::_SKF_Encrypt(HANDLE key, const BYTE* data, ULONG length, BYTE* out,
                             ULONG* out_length) {
  const CFunctionTrace trace(__func__);
  return Run(key, kEncrypt, kUpdateAndFinal, data, length, out, out_length);
}

ULONG CSKFImpl::_SKF_EncryptUpdate(HANDLE key, const BYTE* data, ULONG length, BYTE* out,
                                   ULONG* out_length) {
  const CFunctionTrace trace(__func__);
  return Run(key, kEncrypt, kUpdate, data, length, out, out_length);
}

ULONG CSKFImpl::_SKF_EncryptFinal(HANDLE key, BYTE* out, ULONG* out_length) {
  const CFunctionTrace trace(__func__);
  return Run(key, kEncrypt, kFinal, nullptr, 0, out, out_length);
}

ULONG CSKFImpl::_SKF_DecryptInit(HANDLE key, BLOCKCIPHERPARAM parameters) {
  const CFunctionTrace trace(__func__);
  return Start(key, kDecrypt, parameters);
}

ULONG CSKFImpl::_SKF_Decrypt(HANDLE key, const BYTE* data, ULONG length, BYTE* out,
                             ULONG* out_length) {
  const CFunctionTrace trace(__func__);
  return Run(key, kDecrypt, kUpdateAndFinal, data, length, out, out_length);
}

ULONG CSKFImpl::_SKF_DecryptUpdate(HANDLE key, const BYTE* data, ULONG length, BYTE* out,
                                   ULONG* out_length) {
  const CFunctionTrace trace(__func__);
  return Run(key, kDecrypt, kUpdate, data, length, out, out_length);
}

ULONG CSKFImpl::_SKF_DecryptFinal(HANDLE key, BYTE* out, ULONG* out_length) {
  const CFunctionTrace trace(__func__);
  return Run(key, kDecrypt, kFinal, nullptr, 0, out, out_length);
}

}  // namespace Zemba
