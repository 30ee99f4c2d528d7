#include "driver/apdu_exchange.h"

namespace Zemba {
namespace {

constexpr uint32_t kStatusSize = 2;
constexpr uint8_t kMoreDataWaits = 0x61;

// Every 6xxx status has one of these bits, and so has kNoStatus.
constexpr int32_t kFinalStatusBits = 0x63C0;

}  // namespace

int32_t CApduExchange::Send(Bytes command) {
  if ((ctx_->flags & kContextSecureRequested) == 0) return SendPlain(command);
  // Once the channel has been asked for, a command goes in the envelope or not at all.
  if ((ctx_->flags & kContextSecureActive) == 0 && OpenSecureChannel() != kSwSuccess) {
    return kNoStatus;
  }

  const int32_t status = SendSecure(command);
  if (status == kSwSuccess || (status & kFinalStatusBits) != 0) return status;
  return OpenSecureChannel() == kSwSuccess ? SendSecure(command) : status;
}

int32_t CApduExchange::SendPlain(Bytes command) {
  return Exchange(command, reply_, &reply_length_);
}

int32_t CApduExchange::SendSecure(Bytes command) {
  return ExchangeSecure(command, reply_, &reply_length_);
}

bool CApduExchange::CopyReply(MutableBytes out, size_t offset) const {
  if (offset > reply_length_ || out.size() > reply_length_ - offset) return false;
  return CopyBytes(out, ReplyData().subspan(offset, out.size()));
}

bool CApduExchange::CopyWholeReply(MutableBytes out, uint32_t* length) const {
  if (!CopyBytes(out, ReplyData())) return false;
  *length = reply_length_;
  return true;
}

uint32_t CApduExchange::Fetch(Bytes command, MutableBytes out) {
  if (const uint32_t rc = Run(command); rc != kOk) return rc;
  return reply_length_ == out.size() && CopyReply(out) ? kOk : kErrFailed;
}

int32_t CApduExchange::Exchange(Bytes command, MutableBytes reply, uint32_t* length) {
  uint32_t rc = Transmit(command, reply, length);
  if (rc == kOk && *length == kStatusSize && reply[0] == kMoreDataWaits) {
    rc = Transmit(ByteString(0x00, 0xC0, 0x00, 0x00, reply[1]), reply, length);  // GET RESPONSE
  }
  if (rc == kOk && *length >= kStatusSize) return TakeStatus(reply, length);
  *length = 0;
  return Fail(rc != kOk ? rc : CardError(kNoStatus));
}

uint32_t CApduExchange::Transmit(Bytes command, MutableBytes reply, uint32_t* length) const {
  *length = Size32(reply);
  const uint32_t rc = channel_.Transmit(command, reply.data(), length);
  return rc == kOk && *length > reply.size() ? kErrFailed : rc;
}

int32_t CApduExchange::TakeStatus(Bytes reply, uint32_t* length) {
  *length -= kStatusSize;
  const int32_t status = LoadBe16(&reply[*length]);
  last_error_ = CardError(status);
  return status;
}

int32_t CApduExchange::Fail(uint32_t error) {
  last_error_ = error;
  return kNoStatus;
}

}  // namespace Zemba
