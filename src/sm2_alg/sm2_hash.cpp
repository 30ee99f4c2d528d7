#include "sm2_alg/sm2_hash.h"

#include <array>

#include "common/secret.h"

namespace Zemba {
namespace {

struct Coordinates {
  bool Read(const EC_GROUP* group, const EC_POINT* point) {
    return point != nullptr && x && y &&
           EC_POINT_get_affine_coordinates(group, point, x.get(), y.get(), nullptr);
  }

  Bignum x{BN_new()};
  Bignum y{BN_new()};
};

// Empty on failure, here and below.
ByteVector ZInput(Bytes id, const EC_GROUP* group, const BIGNUM* x, const BIGNUM* y) {
  const Bignum a(BN_new()), b(BN_new());
  Coordinates g;
  if (id.size() > kSm2MaxIdSize || !a || !b ||
      !EC_GROUP_get_curve(group, nullptr, a.get(), b.get(), nullptr) ||
      !g.Read(group, EC_GROUP_get0_generator(group))) {
    return {};
  }

  ByteVector input = {HighByte(8 * id.size()), LowByte(8 * id.size())};
  Append(input, id);
  const BIGNUM* const numbers[] = {a.get(), b.get(), g.x.get(), g.y.get(), x, y};
  for (const BIGNUM* number : numbers) {
    std::array<uint8_t, kSm2NumberSize> bytes;
    if (sm2alg_bn2bin_padded(number, bytes, kSm2NumberSize) == 0) return {};
    Append(input, bytes);
  }
  return input;
}

ByteVector ZInput(Bytes id, const sm2alg_key* key) {
  Coordinates point;
  if (key == nullptr || !point.Read(key->group.get(), key->public_point.get())) return {};
  return ZInput(id, key->group.get(), point.x.get(), point.y.get());
}

size_t HashZInput(Bytes input, Sm3Output out) {
  if (input.empty()) return 0;
  sm3alg_hash(input, out);
  return out.size();
}

}  // namespace

void sm2alg_kdf(Bytes z, MutableBytes out) {
  for (uint32_t count = 1; !out.empty(); ++count) {
    std::array<uint8_t, 4> counter;
    StoreBe32(counter.data(), count);
    SecretArray<kSm3DigestSize> block;
    sm3alg_hash({z, counter}, block);
    const Bytes piece = AtMost(Bytes(block), out.size());
    CopyBytes(out, piece);
    out = out.subspan(piece.size());
  }
}

size_t sm2alg_z_input(const sm2alg_key* key, Bytes id, MutableBytes out) {
  const ByteVector input = ZInput(id, key);
  return CopyBytes(out, input) ? input.size() : 0;
}

size_t sm2alg_compute_z(Bytes id, Sm3Output out, const sm2alg_key* key) {
  return HashZInput(ZInput(id, key), out);
}

size_t sm2alg_compute_z_of(Bytes id, Sm3Output out, const EC_GROUP* group, const BIGNUM* x,
                           const BIGNUM* y) {
  return HashZInput(ZInput(id, group, x, y), out);
}

size_t sm2alg_compute_e(Bytes id, Bytes message, Sm3Output out, const sm2alg_key* key) {
  std::array<uint8_t, kSm3DigestSize> z;
  if (sm2alg_compute_z(id, z, key) == 0) return 0;
  sm3alg_hash({z, message}, out);
  return out.size();
}

}  // namespace Zemba
