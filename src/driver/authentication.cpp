// What is proved with a triple-DES key over a challenge: the administrator's commands.
#include "common/settings.h"
#include "driver/apdu_exchange.h"

namespace Zemba {
namespace {

constexpr CommandHeader kGetChallenge = {0x00, 0x84, 0x00, 0x00};
constexpr CommandHeader kChangeAuthKey = {0x84, 0xD4, 0x01, 0x01};
constexpr CommandHeader kUnblockPin = {0x80, 0x5E, 0x00, 0x00};

constexpr size_t kBlockSize = 8;
constexpr size_t kMacSize = 4;
constexpr uint8_t kKeyFiller = 0x5A;
constexpr uint8_t kPinFiller = 0xFF;

using DesBlock = SecretArray<kBlockSize>;

bool Encrypt(const DevCryptoFunctions& crypto, Bytes key, MutableBytes data) {
  return crypto.EcbEncrypt(data.data(), Size32(data), key.data(), Size32(key), false) != 0;
}

// ISO/IEC 9797-1, padding method 2.
void PadToBlocks(SecretBytes& data) {
  data.push_back(0x80);
  data.resize((data.size() + kBlockSize - 1) / kBlockSize * kBlockSize);
}

// ISO/IEC 9797-1, MAC algorithm 3. `chain` holds the initial value, and then the MAC.
bool RetailMac(const DevCryptoFunctions& crypto, Bytes key, SecretBytes message, DesBlock& chain) {
  PadToBlocks(message);
  for (Bytes rest = message; !rest.empty(); rest = rest.subspan(kBlockSize)) {
    CApduExchange::XorInto(chain, rest.first(kBlockSize));
    const bool is_last = rest.size() == kBlockSize;
    if (!Encrypt(crypto, is_last ? key : key.first(kBlockSize), chain)) return false;
  }
  return true;
}

}  // namespace

TripleDesKey CApduExchange::PadKey(Bytes key) {
  TripleDesKey padded;
  padded.fill(kKeyFiller);
  CopyBytes(padded, AtMost(key, padded.size()));
  return padded;
}

void CApduExchange::XorInto(MutableBytes buffer, Bytes data) {
  for (size_t i = 0; i < std::min(buffer.size(), data.size()); ++i) buffer[i] ^= data[i];
}

uint32_t CApduExchange::GetChallenge(MutableBytes challenge) {
  return Fetch(BareCommand(kGetChallenge, LowByte(challenge.size())), challenge);
}

uint32_t CApduExchange::ExternalAuthenticate(uint8_t p2, Bytes key) {
  DesBlock proof;
  if (const uint32_t rc = GetChallenge(proof); rc != kOk) return rc;
  if (!Encrypt(*ctx_->crypto, PadKey(key), proof)) return kErrFailed;
  return Run(ShortCommand({0x00, 0x82, 0x00, p2}, {proof}));
}

uint32_t CApduExchange::ChangeAuthKey(Bytes old_key, Bytes new_key) {
  DesBlock mac;
  const MutableBytes short_mac = MutableBytes(mac).first(kMacSize);
  if (const uint32_t rc = GetChallenge(short_mac); rc != kOk) return rc;

  const TripleDesKey key = PadKey(old_key);
  SecretBytes cryptogram;
  Append(cryptogram, ByteString(key.size()), PadKey(new_key));
  PadToBlocks(cryptogram);
  if (!Encrypt(*ctx_->crypto, key, cryptogram)) return kErrFailed;

  SecretBytes covered;
  Append(covered, kChangeAuthKey, ByteString(cryptogram.size() + kMacSize), cryptogram);
  if (!RetailMac(*ctx_->crypto, key, covered, mac)) return kErrFailed;
  ctx_->flags |= kContextPinChangeSent;
  return Run(ShortCommand(kChangeAuthKey, {cryptogram, short_mac}));
}

uint32_t CApduExchange::UnblockPin(Bytes key, Bytes pin) {
  SecretArray<settings::kUnblockMask.size()> pin_block;
  pin_block.fill(kPinFiller);
  if (key.size() > sizeof(TripleDesKey) || !CopyBytes(pin_block, pin)) return kErrBadArgument;

  DesBlock challenge;
  if (const uint32_t rc = GetChallenge(challenge); rc != kOk) return rc;
  XorInto(pin_block, challenge);
  XorInto(MutableBytes(pin_block).subspan(kBlockSize), challenge);
  XorInto(pin_block, settings::kUnblockMask);

  if (!Encrypt(*ctx_->crypto, PadKey(key), challenge)) return kErrFailed;
  ctx_->flags |= kContextPinChangeSent;
  return Run(ShortCommand(kUnblockPin, {Bytes(challenge).first(kMacSize), pin_block}));
}

}  // namespace Zemba
