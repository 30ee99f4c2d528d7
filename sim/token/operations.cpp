// Cryptography with a key in the token, which is selected first, or with one that is sent along.
#include <utility>

#include "sim/token/card.h"
#include "sim/token/primitives.h"

namespace sim::card {
namespace {

// The hash byte of a signature.
constexpr uint8_t kDigestCodeMask = 0x0F;
constexpr uint8_t kAddDigestInfo = 0x20;
constexpr uint8_t kSm2Signature = 0x40;

struct NamedDigest {
  const char* name;
  size_t size;
};
constexpr NamedDigest kDigests[] = {
    {"SHA1", 20}, {"MD5", 16}, {"SHA256", 32}, {"SHA384", 48}, {"SHA512", 64}};

// P2 of a block in a chain.
enum ChainPosition : uint8_t { kMiddle, kFirst, kLast, kWhole };
constexpr size_t kUntoldBlockLimit = 128;
constexpr size_t kChainStep = 64;
constexpr size_t kFirstMessageBytes = 96;
constexpr size_t kShortestDecipherChain = kSm2PointSize + kFirstMessageBytes + kSm2HashSize;
constexpr size_t kLongestToEncipher = 1024;

bool IsPrivate(KeyUse use) { return use != kEncipher && use != kVerify; }

Selection& Selected(Card& card) {
  if (!card.selection) throw Refusal(kOutOfSequence);
  if (IsPrivate(card.selection->use)) card.RequireLogin();
  return *card.selection;
}

// A selection serves one operation.
Selection TakeSelection(Card& card, KeyUse use) {
  Selection selection = std::move(Selected(card));
  card.selection.reset();
  Require(selection.use == use, kOutOfSequence);
  return selection;
}

const NamedDigest& DigestOf(const Selection& selection) {
  const size_t code = selection.hash_byte & kDigestCodeMask;
  Require(code < std::size(kDigests) && (selection.hash_byte & kSm2Signature) == 0, kWrongData);
  return kDigests[code];
}

Reply AskForConfirmation(Card& card, const Command& command) {
  return OnceConfirmed(card, command, [&card] { Selected(card).confirmed = true; });
}

size_t BlockLimit(const Card& card) {
  return card.profile.block_limit != 0 ? card.profile.block_limit : kUntoldBlockLimit;
}

bool IsRightBlockSize(const Card& card, KeyUse use, ChainPosition position, size_t size) {
  if (use == kSignConfirmed) return size <= BlockLimit(card);
  const size_t head = use == kDecipher ? kSm2PointSize : 0;
  const size_t tail = use == kDecipher ? kSm2HashSize : 0;
  switch (position) {
    case kFirst:
      return size == head + kFirstMessageBytes;
    case kMiddle:
      return size == kChainStep;
    case kLast:
      return size >= tail && size <= kChainStep + tail;
    default:
      return size <= BlockLimit(card) || (use == kDecipher && size < kShortestDecipherChain);
  }
}

// Until C3 has been checked, the message leaves the token only under a key that comes last.
Reply DecipherBlock(Card& card, ChainPosition position, View so_far, size_t block_size) {
  if (position == kWhole) return {Sm2Decrypt(TakeSelection(card, kDecipher).key, so_far)};
  if (position == kLast) {
    const Selection selection = TakeSelection(card, kDecipher);
    const Buffer message = Sm2Decrypt(selection.key, so_far);
    return {Concat({View(message).last(block_size - kSm2HashSize), selection.one_time_key})};
  }
  Selection& selection = Selected(card);
  if (position == kFirst) selection.one_time_key = RandomBytes(kTripleDesKeySize);
  const Buffer message = Sm2DecryptUnchecked(selection.key, so_far);
  const View fresh = View(message).last(position == kFirst ? kFirstMessageBytes : kChainStep);
  return {Des(Direction::kEncrypt, selection.one_time_key, fresh)};
}

}  // namespace

Reply SelectKey(Card& card, const Command& command) {
  card.selection.reset();
  const auto use = static_cast<KeyUse>(command.header);
  const bool takes_data = use == kSign || use == kSignConfirmed || use == kVerify;
  Require(takes_data || use == kDecipher || use == kEncipher || use == kRewrap, kWrongParameters);
  Require(use != kSignConfirmed || card.profile.has_pad, kNotSupported);
  Require(use != kSignConfirmed || card.display_on, kOutOfSequence);
  if (IsPrivate(use)) card.RequireLogin();

  View rest = command.data;
  const View head = Take(rest, 3);
  // In a confirmed signature the third byte counts the data in front of a text to show.
  const bool has_text = use == kSignConfirmed && head[2] != 0 && head[2] < rest.size();
  Require(has_text || head[2] == 0, kWrongData);
  Require(takes_data || (head[1] == 0 && rest.empty()), kWrongData);
  const KeyPair key = StoredKey(card, head[0]);
  Require(key.HasPrivatePart() || !IsPrivate(use) || use == kRewrap, kKeyNotFound);

  card.selection = Selection{use, key, head[1], Copy(rest)};
  return has_text ? AskForConfirmation(card, command) : Reply{};
}

Reply Sign(Card& card, const Command&) {
  const Selection selection = TakeSelection(card, kSign);
  if ((selection.hash_byte & kSm2Signature) != 0) return {Sm2Sign(selection.key, selection.data)};
  const NamedDigest& digest = DigestOf(selection);
  const bool add_digest_info =
      (selection.hash_byte & kAddDigestInfo) != 0 && selection.data.size() == digest.size;
  return {RsaSign(selection.key, add_digest_info ? digest.name : nullptr, selection.data)};
}

Reply SignConfirmed(Card& card, const Command&) {
  const Selection selection = TakeSelection(card, kSignConfirmed);
  Require(selection.confirmed, kOutOfSequence);
  const char* const digest = DigestOf(selection).name;
  const Buffer message = Concat({selection.data, selection.chain.value_or(Buffer())});
  return {RsaSign(selection.key, (selection.hash_byte & kAddDigestInfo) != 0 ? digest : nullptr,
                  Digest(digest, message))};
}

Reply Decipher(Card& card, const Command& command) {
  return {RsaDecrypt(TakeSelection(card, kDecipher).key, Padding::kNone, command.data)};
}

Reply Encipher(Card& card, const Command& command) {
  View rest = command.data;
  Require(TakeByte(rest) == 0, kWrongData);
  return {RsaEncrypt(TakeSelection(card, kEncipher).key, Padding::kPkcs1, rest)};
}

Reply Rewrap(Card& card, const Command& command) {
  const KeyPair wrapping_key = TakeSelection(card, kRewrap).key;
  View rest = command.data;
  Require(TakeByte(rest) == 0, kWrongData);
  const KeyPair key = StoredKey(card, TakeByte(rest));
  return {RsaEncrypt(wrapping_key, Padding::kPkcs1, RsaDecrypt(key, Padding::kPkcs1, rest))};
}

Reply SetExpectedValue(Card& card, const Command& command) {
  Selection& selection = Selected(card);
  Require(selection.use == kVerify, kOutOfSequence);
  selection.data = Copy(command.data);
  return {};
}

Reply Verify(Card& card, const Command& command) {
  constexpr size_t kShortestPadding = 8;
  const Selection selection = TakeSelection(card, kVerify);
  if (selection.key.IsSm2()) {
    Require(Sm2Verify(selection.key, selection.data, command.data), kNotVerified);
    return {};
  }
  // 00 01 FF ... FF 00, then the value.
  const Buffer block = RsaEncrypt(selection.key, Padding::kNone, command.data);
  View rest = block;
  Require(TakeBe16(rest) == 1 && Same(Take(rest, kShortestPadding), Buffer(kShortestPadding, 0xFF)),
          kNotVerified);
  while (rest.size() > 1 && rest[0] == 0xFF) rest = rest.subspan(1);
  Require(TakeByte(rest) == 0, kNotVerified);
  if (Same(rest, selection.data)) return {};
  return {Copy(View(block).subspan(1)), kRecovered};
}

Reply ChainBlock(Card& card, const Command& command) {
  const auto position = ChainPosition{command.p2};
  if (position == kMiddle && command.data.empty()) {
    Require(card.profile.block_limit != 0, kNotSupported);
    return {Be16(card.profile.block_limit)};
  }
  Require(position <= kWhole, kWrongParameters);
  Selection& selection = Selected(card);
  const bool begins = position == kFirst || position == kWhole;
  const bool ends = position == kLast || position == kWhole;
  Require(begins != selection.chain.has_value() && !selection.confirmed, kOutOfSequence);
  Require(IsRightBlockSize(card, selection.use, position, command.data.size()), kWrongLength);
  const Buffer so_far = Concat({selection.chain.value_or(Buffer()), command.data});
  selection.chain = so_far;

  if (selection.use == kDecipher) return DecipherBlock(card, position, so_far, command.data.size());
  if (!ends) return {};
  if (selection.use == kSignConfirmed) return AskForConfirmation(card, command);
  Require(so_far.size() <= kLongestToEncipher, kWrongLength);
  return {Sm2Encrypt(TakeSelection(card, kEncipher).key, so_far)};
}

// SM1 and SSF33 are not public. AES and Camellia stand in for them.
Reply SymmetricCipher(Card&, const Command& command) {
  constexpr uint8_t kDecrypt = 0x01;
  constexpr uint8_t kCbc = 0x80;
  constexpr uint8_t kSm1 = 2;
  constexpr uint8_t kSsf33 = 3;
  constexpr size_t kKeySize = 16;
  Require((command.p1 & ~(kDecrypt | kCbc)) == 0 && (command.p2 == kSm1 || command.p2 == kSsf33),
          kWrongParameters);

  View rest = command.data;
  Buffer key = Copy(Take(rest, kKeySize));
  if (command.p2 == kSm1) key = Xor(key, Take(rest, kKeySize));
  const std::string algorithm = std::string(command.p2 == kSm1 ? "AES-128-" : "CAMELLIA-128-") +
                                ((command.p1 & kCbc) != 0 ? "CBC" : "ECB");
  const auto direction = (command.p1 & kDecrypt) != 0 ? Direction::kDecrypt : Direction::kEncrypt;
  return {Cipher(algorithm.c_str(), direction, key, rest)};
}

}  // namespace sim::card
