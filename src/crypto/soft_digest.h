// Digests chosen by number. Results are 1 for success and 0 for failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/bytes.h"

namespace Zemba {

enum SoftDigestId : uint32_t {
  kDigestNone = 0,
  kDigestMd2 = 1,  // only where libcrypto was built with it
  kDigestMd5 = 2,
  kDigestSha1 = 3,
  kDigestSha256 = 4,
  kDigestSha384 = 5,
  kDigestSha512 = 6,
  kDigestSm3 = 8,
};

inline constexpr size_t kMaxDigestSize = 64;

// A running digest. Its owner wipes it, and may outlive every static object of this layer.
struct SoftDigest;
struct SoftDigestDeleter {
  void operator()(SoftDigest* digest) const;
};
using UniqueDigest = std::unique_ptr<SoftDigest, SoftDigestDeleter>;

// Leaves `digest` null on failure.
int Crypto_DigestInit(UniqueDigest* digest, SoftDigestId id);

int Crypto_DigestUpdate(SoftDigest* digest, Bytes data);

// Fails if `out` is too small. With a null `out` or `out_length` the digest is only dropped.
int Crypto_DigestFinal(UniqueDigest digest, MutableBytes out, uint32_t* out_length);

// Feeds `data`, then writes the chaining value as big-endian words. MD2 has none to give.
int Crypto_DigestUpdateExportState(SoftDigest* digest, Bytes data, MutableBytes out,
                                   uint32_t* out_length);

// The three steps in one. Returns the length of the digest, or 0. `out` may overlap `data`.
uint32_t Crypto_Digest(SoftDigestId id, Bytes data, MutableBytes out);

// The DigestInfo of PKCS #1. Decoding does not look at the algorithm.
int Crypto_EncodeDigestInfo(SoftDigestId id, MutableBytes out, uint32_t* out_length, Bytes digest);
int Crypto_DecodeDigestInfo(SoftDigestId ignored, MutableBytes out, uint32_t* out_length,
                            Bytes der);

}  // namespace Zemba
