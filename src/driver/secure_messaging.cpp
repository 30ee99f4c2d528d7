// The key agreement, the envelope, and the file selection that starts and drops them.
#include "crypto/random.h"
#include "crypto/rsa.h"
#include "driver/apdu_exchange.h"

namespace Zemba {
namespace {

constexpr uint8_t kDeviceKeyNumber = 0x1B;
constexpr size_t kDeviceKeySize = 128;
constexpr auto kDeviceKeyExponent = ByteString(0x01, 0x00, 0x01);

constexpr CommandHeader kReadDeviceKey = {0xE0, 0xB4, kPartModulus, kDeviceKeyNumber};
constexpr CommandHeader kAgreeOnKey = {0xE0, 0xFD, 0x00, 0x00};

// Where TokenDeviceContext::flags keeps the first two bytes of the agreement's reply.
constexpr int kKeyNumberShift = 11;
constexpr int kSecondByteShift = 3;
constexpr uint32_t kAgreementBits = 0xFFFF << kSecondByteShift;
constexpr size_t kAgreementHeadSize = 2;

constexpr size_t kEnvelopeCapacity = 8192;
constexpr size_t kEnvelopeHeaderSize = 7;
constexpr uint32_t kDesSize = 8;  // of a key, and of a block

constexpr uint16_t kRootFile = 0xDF20;

bool IsAnswerToSelect(int32_t status) { return status == kSwSuccess || status == kSwFileNotFound; }

}  // namespace

uint32_t CApduExchange::ReadDeviceKey() {
  const int32_t status = SendPlain(ShortCommand(kReadDeviceKey, {ByteString(kPlainPartForm, 0)}));
  if (status != kSwSuccess) return last_error_;
  return reply_length_ != 0 && CopyWholeReply(ctx_->device_key, &ctx_->device_key_length)
             ? kOk
             : kErrFailed;
}

uint32_t CApduExchange::WrapForDevice(uint32_t /*reserved*/, Bytes data, bool with_challenge,
                                      ByteVector* block) {
  SecretBytes plain = ToSecret(data);
  if (with_challenge) {
    std::array<uint8_t, kChallengeSize> challenge;
    if (const uint32_t rc = GetChallenge(challenge); rc != kOk) return rc;
    Append(plain, challenge);
  }
  const Bytes modulus = Bytes(ctx_->device_key).first(ctx_->device_key_length);
  if (modulus.empty()) return kErrFailed;

  block->resize(modulus.size());
  const int32_t length = ctx_->crypto->RsaPublicOperation(
      modulus.data(), Size32(modulus), kDeviceKeyExponent.data(), Size32(kDeviceKeyExponent),
      plain.data(), Size32(plain), block->data(), kRsaPaddingPkcs1);
  if (length <= 0) return kErrFailed;
  block->resize(length);
  return kOk;
}

int32_t CApduExchange::OpenSecureChannel() {
  ctx_->flags = (ctx_->flags | kContextSecureRequested) & ~kContextSecureActive;
  if (ctx_->device_key_length == 0) return AgreeUnderKeyReadAnew();
  const int32_t status = AgreeOnKey();
  if (status == kSwSuccess || status == kNoStatus) return status;
  // A pipe's handle outlives the token in its port, and another token refuses an agreement under
  // the key of the one before it. The device layer sees the key change.
  return AgreeUnderKeyReadAnew();
}

int32_t CApduExchange::AgreeUnderKeyReadAnew() {
  ctx_->device_key_length = 0;
  const uint32_t rc = ReadDeviceKey();
  if (rc != kOk) return IsCardError(rc) ? static_cast<uint16_t>(rc) : Fail(rc);
  return AgreeOnKey();
}

int32_t CApduExchange::AgreeOnKey() {
  TripleDesKey seed;
  ByteVector block;
  if (Crypto_SeedAndRandom({}, seed) != 1 || WrapForDevice(0, seed, false, &block) != kOk ||
      block.size() != kDeviceKeySize) {
    return Fail(kErrFailed);
  }
  const int32_t status =
      SendPlain(ShortCommand(kAgreeOnKey, {ByteString(kDeviceKeyNumber, 0), block}));
  if (status != kSwSuccess) return status;

  TripleDesKey key;
  if (reply_length_ != kAgreementHeadSize + key.size() || !CopyReply(key, kAgreementHeadSize) ||
      ctx_->crypto->EcbDecrypt(key.data(), Size32(key), seed.data(), Size32(seed), false) == 0) {
    return Fail(kErrFailed);
  }
  CopyBytes(ctx_->session_key, key);
  ctx_->flags = (ctx_->flags & ~kAgreementBits) | reply_[0] << kKeyNumberShift |
                reply_[1] << kSecondByteShift | kContextSecureActive;
  ++ctx_->agreements;
  return kSwSuccess;
}

int32_t CApduExchange::ExchangeSecure(Bytes command, MutableBytes reply, uint32_t* length) {
  *length = 0;
  const uint8_t* const key = ctx_->session_key.data();
  SecretArray<kEnvelopeCapacity> envelope;
  const MutableBytes body = MutableBytes(envelope).subspan(kEnvelopeHeaderSize);
  if (!CopyBytes(body.first(body.size() - kDesSize), command)) return Fail(kErrFailed);
  const int32_t size = ctx_->crypto->EcbEncrypt(body.data(), Size32(command), key, kDesSize, true);
  if (size == 0) return Fail(kErrFailed);
  CopyBytes(envelope, ByteString(0xE0, 0xFE, 0x00, ctx_->flags >> kKeyNumberShift, 0x00,
                                 HighByte(size), LowByte(size)));

  uint32_t sealed = 0;
  const int32_t outer = Exchange(Bytes(envelope).first(kEnvelopeHeaderSize + size), reply, &sealed);
  if (outer != kSwSuccess) {
    last_error_ = kErrFailed;
    return outer;
  }
  if (sealed == 0 || sealed % kDesSize != 0) return Fail(kErrFailed);

  *length = ctx_->crypto->EcbDecrypt(reply.data(), sealed, key, kDesSize, true);
  if (*length == 0) {
    SecureZero(ctx_->session_key);
    return Fail(kErrFailed);
  }
  return *length >= sizeof(uint16_t) ? TakeStatus(reply, length) : outer;
}

int32_t CApduExchange::Select(uint8_t p2, uint16_t file_id) {
  if (file_id == kCurrentFile) file_id = kDirectoryFile;
  if (file_id == kResetAndSelectRoot) {
    channel_.Reset(0, nullptr, nullptr);
    file_id = kRootFile;
  }
  const SecretBytes command =
      ShortCommand({0x00, 0xA4, 0x00, p2}, {ByteString(HighByte(file_id), LowByte(file_id))});

  if ((ctx_->flags & kContextSecureRequested) == 0) {
    const int32_t status = SendPlain(command);
    if (status == kSwSuccess) OpenSecureChannel();
    return status;
  }
  if (const int32_t status = SendSecure(command); IsAnswerToSelect(status)) return status;

  // The token remembers only the latest key agreement, so another process may have replaced ours.
  // The next command must not go in the clear, so a new key is agreed before it.
  const int32_t status = SendPlain(command);
  if (status == kSwSuccess) {
    OpenSecureChannel();
  } else if (status == kSwFileNotFound) {
    ctx_->flags &= ~kContextSecureActive;
  }
  return status;
}

}  // namespace Zemba
