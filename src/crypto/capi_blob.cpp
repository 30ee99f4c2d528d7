#include "crypto/capi_blob.h"

#include <utility>

#include "common/secret.h"
#include "crypto/rsa_key.h"

namespace Zemba {
namespace {

constexpr uint8_t kPrivateKeyBlobType = 7;
constexpr uint8_t kBlobVersion = 2;
constexpr uint32_t kExchangeAlgorithm = 0xA400;
constexpr uint32_t kSignatureAlgorithm = 0x2400;
constexpr uint32_t kPrivateKeyMagic = 0x32415352;  // "RSA2"

// Little-endian numbers follow it, in fields whose widths the bit length gives.
struct CapiHeader {
  uint8_t type;
  uint8_t version;
  uint16_t reserved;
  uint32_t algorithm;
  uint32_t magic;
  uint32_t bits;
};
static_assert(sizeof(CapiHeader) == 16);

constexpr int kExponentWidth = 4;

bool AppendField(SecretBytes& blob, const BIGNUM* number, int width) {
  SecretBytes field(width);
  if (number == nullptr || BN_bn2lebinpad(number, field.data(), width) != width) return false;
  Append(blob, field);
  return true;
}

}  // namespace

int Crypto_RsaToCapiPrivateBlob(const RSA* rsa, uint32_t usage, MutableBytes out,
                                uint32_t* out_length) {
  const RsaComponents key = rsa != nullptr ? ComponentsOf(rsa) : RsaComponents{};
  if (key.n == nullptr) return 0;
  const CapiHeader header = {
      .type = kPrivateKeyBlobType,
      .version = kBlobVersion,
      .algorithm = usage == kKeyUsageExchange ? kExchangeAlgorithm : kSignatureAlgorithm,
      .magic = kPrivateKeyMagic,
      .bits = static_cast<uint32_t>(BN_num_bits(key.n)),
  };
  const int full = BN_num_bytes(key.n);
  const int half = (full + 1) / 2;
  const std::pair<const BIGNUM*, int> fields[] = {
      {key.e, kExponentWidth}, {key.n, full},  {key.p, half},         {key.q, half},
      {key.dp, half},          {key.dq, half}, {key.q_inverse, half}, {key.d, full}};

  SecretBytes blob = ToSecret(BytesOf(header));
  for (const auto& [number, width] : fields) {
    if (!AppendField(blob, number, width)) return 0;
  }
  if (!CopyBytes(out, blob)) return 0;
  *out_length = Size32(blob);
  return 1;
}

}  // namespace Zemba
