// Makes key pairs in the token, puts them in, and reads out what may leave.
#include <optional>

#include "crypto/key_blob.h"
#include "crypto/rsa.h"
#include "driver/key_operations.h"
#include "driver/token_driver.h"

namespace Zemba {
namespace {

constexpr CommandHeader kImportKey = {0xE0, 0x48, 0x00, 0x00};
constexpr CommandHeader kExportWrapped = {0xE0, 0x2A, 0xC6, 0xC0};

// The type of an RSA key is the length of its modulus in these units.
constexpr uint32_t kBitsPerTypeUnit = 64;
constexpr uint8_t kTypeRsa1024 = 0x10;
constexpr uint8_t kTypeRsa2048 = 0x20;
constexpr uint8_t kTypeSm2 = 0x84;

// The kind of a key is the length of its public part, rounded up to that of an SM2 key.
constexpr size_t kKindSm2 = 64;
constexpr size_t kKindRsa1024 = 128;

constexpr int kGenerationAttempts = 5;
constexpr uint8_t kTestByte = 0x5A;

constexpr size_t kMostItemBytes = 1015;
constexpr size_t kExponentSize = 4;

// The items of an import: a tag, a 16-bit length, and the value.
struct KeyImportTlv {
  uint8_t tag;
  KeySlot slot;
  size_t width;  // to which the value is filled with zeros in front; 0 leaves it as it is
};

constexpr KeyImportTlv kRsaPublicItems[] = {{1, kSlotModulus},
                                            {2, kSlotPublicExponent, kExponentSize}};
constexpr KeyImportTlv kRsaPrivateItems[] = {{4, kSlotPrime1},
                                             {5, kSlotPrime2},
                                             {6, kSlotCoefficient},
                                             {7, kSlotExponent1},
                                             {8, kSlotExponent2}};
constexpr KeyImportTlv kSm2PrivateItems[] = {{4, kSlotSm2PrivateKey, kSm2NumberSize}};
constexpr uint8_t kSm2PointTag = 1;

SecretBytes GenerateCommand(uint8_t key_number, uint8_t type) {
  return ShortCommand({0xE0, 0x46, 0x00, key_number}, {ByteString(0x01, type)});
}

uint32_t ReadRsaPublicKey(CApduExchange& card, uint8_t key_number, ByteVector* n, ByteVector* e) {
  const uint32_t rc = card.ReadPublicKeyPart(kPartModulus, key_number, kPlainPartForm, n);
  return rc != kOk ? rc : card.ReadPublicKeyPart(kPartExponent, key_number, kPlainPartForm, e);
}

// The test block is the private-key operation on a block of kTestByte.
bool PassesSelfTest(const DevCryptoFunctions& crypto, Bytes n, Bytes e, Bytes test_block) {
  ByteVector result(n.size());
  const int32_t length =
      crypto.RsaPublicOperation(n.data(), Size32(n), e.data(), Size32(e), test_block.data(),
                                Size32(test_block), result.data(), kRsaPaddingNone);
  return length > 0 && (n[0] & 0x80) != 0 && result == ByteVector(n.size(), kTestByte);
}

uint32_t GenerateRsa(TokenDeviceContext* ctx, uint8_t key_number, uint32_t bits) {
  const uint32_t type = bits / kBitsPerTypeUnit;
  if (bits % kBitsPerTypeUnit != 0 || type > kTypeRsa2048) return kErrBadArgument;

  CApduExchange card(ctx);
  for (int attempt = 0; attempt < kGenerationAttempts; ++attempt) {
    const uint32_t generated = card.Run(GenerateCommand(key_number, LowByte(type)));
    if (generated != kOk || card.ReplyLength() == 0) return generated;
    const SecretBytes test_block = ToSecret(card.ReplyData());
    ByteVector n;
    ByteVector e;
    if (const uint32_t rc = ReadRsaPublicKey(card, key_number, &n, &e); rc != kOk) return rc;
    if (PassesSelfTest(*ctx->crypto, n, e, test_block)) return kOk;
  }
  return kErrFailed;
}

void AppendItem(SecretBytes& items, uint8_t tag, Bytes value) {
  Append(items, ByteString(tag, HighByte(value.size()), LowByte(value.size())), value);
}

bool AppendItems(SecretBytes& items, Bytes blob, std::span<const KeyImportTlv> layout) {
  for (const KeyImportTlv& item : layout) {
    const std::optional<Bytes> component = KeyBlobComponent(blob, item.slot);
    if (!component || component->empty()) return false;
    SecretBytes value(item.width != 0 ? item.width : component->size());
    if (!CopyRightAligned(value, *component)) return false;
    AppendItem(items, item.tag, value);
  }
  return true;
}

// The token takes X, Y and one more byte, which is whatever follows them in their slot.
bool AppendSm2Point(SecretBytes& items, Bytes blob) {
  const std::optional<Bytes> point = KeyBlobComponent(blob, kSlotSm2Point);
  if (!point || point->size() != 2 * kSm2NumberSize) return false;
  const size_t slot_size = point->data() - blob.data();  // it is the first behind the header's
  if (slot_size < kSm2EncodedPointSize) return false;
  AppendItem(items, kSm2PointTag, blob.subspan(slot_size, kSm2EncodedPointSize));
  return true;
}

std::optional<SecretBytes> ImportItems(Bytes blob, uint32_t flags) {
  const bool sm2 = (flags & kKeySm2) != 0;
  SecretBytes items;
  if ((flags & kKeyPublicPart) != 0 &&
      !(sm2 ? AppendSm2Point(items, blob) : AppendItems(items, blob, kRsaPublicItems))) {
    return std::nullopt;
  }
  if ((flags & kKeyPrivatePart) != 0 && !(sm2 ? AppendItems(items, blob, kSm2PrivateItems)
                                              : AppendItems(items, blob, kRsaPrivateItems))) {
    return std::nullopt;
  }
  return items;
}

std::optional<size_t> KindOf(Bytes blob, uint32_t flags) {
  if ((flags & kKeySm2) != 0) return kKindSm2;
  const size_t size = KeyBlobComponent(blob, kSlotModulus).value_or(Bytes()).size();
  // A modulus this short would reach the token as an SM2 key.
  if (size <= kKindSm2) return std::nullopt;
  return (size + kKindSm2 - 1) / kKindSm2 * kKindSm2;
}

uint32_t ExportPublicPart(CApduExchange& card, uint8_t key_number, bool sm2, MutableBytes out,
                          uint32_t* out_length) {
  if (out.size() < kPublicKeyBlobSize) return kErrBadArgument;
  ByteVector first;
  ByteVector second;
  const uint32_t rc = sm2 ? card.ReadPublicKeyPart(kPartModulus, key_number, kPlainPartForm, &first)
                          : ReadRsaPublicKey(card, key_number, &first, &second);
  if (rc != kOk) return rc;
  if (sm2 && first.size() != kSm2EncodedPointSize) return kErrFailed;

  const MutableBytes blob = out.first(kPublicKeyBlobSize);
  StartKeyBlob(blob, kPublicKeyMagic);
  PutKeyBlobComponent(blob, kSlotModulus, first);
  PutKeyBlobComponent(blob, kSlotPublicExponent, second);
  *out_length = Size32(blob);
  return kOk;
}

uint32_t ExportWrapped(CApduExchange& card, uint8_t key_number, MutableBytes block,
                       uint32_t* out_length) {
  const auto head = ByteString(0x00, key_number);
  ByteReader reader(block);
  std::optional<WrappedKeyBlob> header = reader.Read<WrappedKeyBlob>();
  if (!header) return kErrBadArgument;
  const std::optional<Bytes> data = reader.Take(header->length);
  if (!data || data->size() > kMaxByte - head.size()) return kErrBadArgument;

  const uint32_t selected = SelectKey(card, kUseWrap, LowByte(header->wrapping_key_number));
  if (selected != kOk) return selected;
  if (const uint32_t rc = card.Run(ShortCommand(kExportWrapped, {head, *data})); rc != kOk) {
    return rc;
  }
  const MutableBytes room = block.subspan(sizeof(WrappedKeyBlob));
  if (card.ReplyLength() == 0 || !card.CopyWholeReply(room, &header->length)) return kErrFailed;
  header->magic = WrappedKeyBlob::kMagic;
  CopyBytes(block, BytesOf(*header));
  *out_length = sizeof(WrappedKeyBlob) + header->length;
  return kOk;
}

uint32_t ExportNothing(MutableBytes out) {
  if (out.size() < sizeof(TokenKeyBlob)) return kErrBadArgument;
  constexpr uint32_t kNoPublicLengths[2] = {};
  CopyBytes(out.subspan(offsetof(TokenKeyBlob, lengths)), BytesOf(kNoPublicLengths));
  return kOk;
}

uint32_t Export(TokenDeviceContext* ctx, uint8_t key_number, uint32_t flags, MutableBytes out,
                uint32_t* out_length) {
  if ((flags & kKeyPublicPart) == 0) return ExportNothing(out);
  const bool sm2 = (flags & kKeySm2) != 0;
  CApduExchange card(ctx);
  if ((flags & kKeyWrapped) == 0) return ExportPublicPart(card, key_number, sm2, out, out_length);
  return sm2 ? kErrBadArgument : ExportWrapped(card, key_number, out, out_length);
}

}  // namespace

uint32_t CApduExchange::ReadPublicKeyPart(uint8_t part, uint8_t key_number, uint8_t form,
                                          ByteVector* out) {
  const uint32_t rc = Run(ShortCommand({0xE0, 0xB4, part, key_number}, {ByteString(form, 0x00)}));
  if (rc != kOk) return rc;
  if (reply_length_ == 0 || reply_length_ > kKeySlotSize) return kErrFailed;
  out->assign(ReplyData().begin(), ReplyData().end());
  return kOk;
}

uint32_t CApduExchange::ImportKeyBlob(Bytes items, uint8_t key_number, size_t kind) {
  if (items.size() > kMostItemBytes) return kErrBadArgument;
  const uint8_t rsa_type = kind == kKindRsa1024 ? kTypeRsa1024 : kTypeRsa2048;
  const uint8_t type = kind == kKindSm2 ? kTypeSm2 : rsa_type;
  return Run(ExtendedCommand(kImportKey, {ByteString(key_number, type), items}));
}

uint32_t Drv_GenerateKeyPair(TokenDeviceContext* ctx, uint32_t algorithm, uint32_t key_number,
                             uint32_t bits, uint32_t /*reserved*/) {
  if (key_number > kMaxByte) return kErrBadArgument;
  if (algorithm == kAlgorithmRsa) return GenerateRsa(ctx, LowByte(key_number), bits);
  if (algorithm != kAlgorithmSm2) return kErrBadArgument;
  return CApduExchange(ctx).Run(GenerateCommand(LowByte(key_number), kTypeSm2));
}

uint32_t Drv_ImportKeyPair(TokenDeviceContext* ctx, uint32_t key_number, uint32_t flags,
                           const uint8_t* blob, uint32_t length) {
  const Bytes key(blob, length);
  const uint32_t magic = (flags & kKeyPrivatePart) != 0 ? kKeyPairMagic : kPublicKeyMagic;
  if (KeyBlobMagic(key) != magic) return kErrInconsistent;

  const std::optional<SecretBytes> items = ImportItems(key, flags);
  const std::optional<size_t> kind = KindOf(key, flags);
  if (!items || !kind || key_number > kMaxByte) return kErrBadArgument;
  return CApduExchange(ctx).ImportKeyBlob(*items, LowByte(key_number), *kind);
}

uint32_t Drv_ExportKey(TokenDeviceContext* ctx, uint32_t key_number, uint32_t flags, uint8_t* out,
                       uint32_t* out_length) {
  const bool wants_private_part = (flags & kKeyPrivatePart) != 0;
  if (out == nullptr) {
    return AnswerSizeQuery(wants_private_part ? kKeyPairBlobSize : kPublicKeyBlobSize, out_length);
  }
  if (key_number > kMaxByte) return kErrBadArgument;
  const uint32_t rc = Export(ctx, LowByte(key_number), flags, {out, *out_length}, out_length);
  return rc == kOk && wants_private_part ? kErrBadArgument : rc;
}

}  // namespace Zemba
