// The four ways to a token, each one table of six operations.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "common/results.h"
#include "driver/device_context.h"

namespace Zemba {

// A flag of Reset: reconnect, where the transport can, in place of the status command.
inline constexpr uint32_t kResetReconnect = 0x10000;

// The room that Reset needs for the reply to the status command.
inline constexpr uint32_t kStatusReplySize = 300;

struct TransportOps {
  // Writes a multi-string of the names that fit.
  uint32_t (*Enumerate)(char* names, uint32_t size);
  uint32_t (*Probe)(const char* name);
  uint32_t (*Open)(const char* name, TokenDeviceContext* ctx);
  // `reply` and `reply_length` may be null.
  uint32_t (*Reset)(uint32_t flags, uint8_t* reply, uint32_t* reply_length,
                    TokenDeviceContext* ctx);
  uint32_t (*Close)(TokenDeviceContext* ctx);
  // `reply_length` holds the capacity on the way in.
  uint32_t (*Transmit)(const uint8_t* command, uint32_t length, uint8_t* reply,
                       uint32_t* reply_length, TokenDeviceContext* ctx);
};

// The names of all tokens as one multi-string: HID, then SCSI or the pipe, then PC/SC.
uint32_t EnumerateAllTransports(char* names, uint32_t size);

// Binds the first transport that lists `name`, and opens the device there.
uint32_t OpenDeviceByName(TokenDeviceContext* ctx, const char* name);

// The transport that a context is bound to. It owns nothing.
class CTransportChannel {
 public:
  explicit CTransportChannel(TokenDeviceContext* ctx) : ctx_(ctx) {}

  uint32_t Close() const {
    return ctx_->transport ? ctx_->transport->Close(ctx_) : kErrNoTransport;
  }

  uint32_t Reset(uint32_t flags, uint8_t* reply, uint32_t* reply_length) const {
    if (!ctx_->transport) return kErrNoTransport;
    return ctx_->transport->Reset(flags, reply, reply_length, ctx_);
  }

  uint32_t Transmit(Bytes command, uint8_t* reply, uint32_t* reply_length) const {
    if (!ctx_->transport) return kErrNoTransport;
    return ctx_->transport->Transmit(command.data(), Size32(command), reply, reply_length, ctx_);
  }

 private:
  TokenDeviceContext* ctx_;
};

}  // namespace Zemba
