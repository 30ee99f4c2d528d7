// The summary of what kinds of key a token holds.

#include <array>

#include "device/device_guard.h"
#include "device/dispatcher.h"
#include "device/token_commands.h"
#include "skf/blobs.h"
#include "skf/device_names.h"
#include "skf/skf_impl.h"

namespace Zemba {
namespace {

constexpr size_t kKindOffset = 2;
constexpr BYTE kNotAllSm2 = 0;
constexpr BYTE kAllSm2 = 1;
constexpr BYTE kKeyWithoutValue = 0xFF;

uint32_t LengthOf(const AttributeBuffer& item) {
  return item.length == AttributeBuffer::kAbsent ? 0 : item.length;
}

}  // namespace

ULONG CSKFImpl::_SKF_GetUkeyInfo(const char* device_name, BYTE* info) {
  const CFunctionTrace trace(__func__);
  if (device_name == nullptr || info == nullptr) return SAR_INVALIDPARAMERR;
  const MutableBytes block(info, UKEY_INFO_LEN);
  std::ranges::fill(block, 0);
  uint32_t id = 0;
  if (const ULONG rc = ParseDeviceName(device_name, &id); rc != SAR_OK) return rc;

  const CDeviceGuard hold(id);
  TokenInfo token;
  if (!hold.Device() || Dev_GetTokenInfo(id, kInfoEverything, &token) != kOk) return SAR_FAIL;
  CopyBytes(block, BytesOf(uint16_t{token.device.product_word}));
  uint32_t is_second_model = 0;
  Dev_Command(id, DeviceCommand::QueryModel, &is_second_model);
  if (is_second_model == 0) return SAR_OK;

  ObjectHandles keys;
  if (FindObjects(id, {OfClass(CKO_PUBLIC_KEY)}, &keys) != SAR_OK || keys.empty()) return SAR_FAIL;
  BYTE& kind = block[kKindOffset] = kAllSm2;
  for (const uint32_t key : keys) {
    std::array<AttributeBuffer, 2> values = {{{CKA_MODULUS}, {CKA_EC_POINT}}};
    const uint32_t rc = GetAttributes(key, values);
    const uint32_t modulus = LengthOf(values[0]);
    const uint32_t point = LengthOf(values[1]);
    if (modulus == 0 && point == 0) {
      kind = kKeyWithoutValue;
      return rc;
    }
    if (IsRsaKeySize(size_t{modulus} * 8) || point != 2 * kSm2NumberSize) {
      kind = kNotAllSm2;
    } else if (kind == kNotAllSm2) {
      break;
    }
  }
  return SAR_OK;
}

}  // namespace Zemba
