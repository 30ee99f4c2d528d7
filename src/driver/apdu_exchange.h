// The commands of one driver operation, and the reply to the latest. It lives on the stack.
//
// Methods that return int32_t give the status word, or kNoStatus; for anything but kSwSuccess,
// LastError() is what to report. Methods that return uint32_t give kOk or that error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/results.h"
#include "common/secret.h"
#include "driver/command.h"
#include "driver/device_context.h"
#include "driver/transport/transport.h"

namespace Zemba {

inline constexpr int32_t kNoStatus = -1;
inline constexpr int32_t kSwPinpadWaiting = 0x9001;
inline constexpr int32_t kSwPinpadRefused = 0x6931;

inline constexpr size_t kChallengeSize = 8;

// How the token names its PINs.
inline constexpr uint8_t kUserPinReference = 0x10;
inline constexpr uint8_t kAdminPinReference = 0x11;

// The parts of a public key, and the one form in which they are read.
inline constexpr uint8_t kPartModulus = 1;  // of an SM2 key, the point
inline constexpr uint8_t kPartExponent = 2;
inline constexpr uint8_t kPlainPartForm = 0x20;

using TripleDesKey = SecretArray<16>;

class CApduExchange {
 public:
  explicit CApduExchange(TokenDeviceContext* ctx) : ctx_(ctx), channel_(ctx) {}

  // In the clear until a selection has asked for secure messaging, and from then on in the
  // envelope only: without a session key, one is agreed first, and if that fails nothing is sent.
  int32_t Send(Bytes command);
  int32_t SendPlain(Bytes command);
  int32_t SendSecure(Bytes command);

  // Send, for a command of which only success will do.
  uint32_t Run(Bytes command) { return ResultOf(Send(command)); }
  uint32_t ResultOf(int32_t status) const { return status == kSwSuccess ? kOk : last_error_; }
  uint32_t LastError() const { return last_error_; }

  // Without the status word. Empty after an exchange that gave none.
  Bytes ReplyData() const { return Bytes(reply_).first(reply_length_); }
  uint32_t ReplyLength() const { return reply_length_; }

  // Fills `out` from the reply, or fails if the reply ends too soon.
  bool CopyReply(MutableBytes out, size_t offset = 0) const;

  // Fails if the reply does not fit.
  bool CopyWholeReply(MutableBytes out, uint32_t* length) const;

  // Run, for a command whose reply must be as long as `out`.
  uint32_t Fetch(Bytes command, MutableBytes out);

  // secure_messaging.cpp
  uint32_t ReadDeviceKey();
  int32_t OpenSecureChannel();
  int32_t Select(uint8_t p2, uint16_t file_id);
  uint32_t WrapForDevice(uint32_t reserved, Bytes data, bool with_challenge, ByteVector* block);

  // authentication.cpp
  uint32_t GetChallenge(MutableBytes challenge);
  uint32_t ExternalAuthenticate(uint8_t p2, Bytes key);
  uint32_t ChangeAuthKey(Bytes old_key, Bytes new_key);
  uint32_t UnblockPin(Bytes key, Bytes pin);
  static TripleDesKey PadKey(Bytes key);
  static void XorInto(MutableBytes buffer, Bytes data);

  // token_info.cpp
  uint32_t ReadDeviceInformation(DeviceInformation* out);

  // user_pin.cpp
  uint32_t ReadPinInfo(uint8_t reference, PinInfo* info);
  uint32_t VerifyPinEncrypted(uint32_t type, Bytes pin);
  uint32_t ChangePinEncrypted(uint32_t type, Bytes old_pin, Bytes new_pin);
  uint32_t SetInitialPin(Bytes admin_pin, Bytes user_pin);

  // key_pairs.cpp
  uint32_t ReadPublicKeyPart(uint8_t part, uint8_t key_number, uint8_t form, ByteVector* out);
  uint32_t ImportKeyBlob(Bytes items, uint8_t key_number, size_t kind);

 private:
  static constexpr size_t kReplyCapacity = 2048;

  int32_t AgreeOnKey();
  int32_t AgreeUnderKeyReadAnew();
  int32_t Exchange(Bytes command, MutableBytes reply, uint32_t* length);
  int32_t ExchangeSecure(Bytes command, MutableBytes reply, uint32_t* length);
  uint32_t Transmit(Bytes command, MutableBytes reply, uint32_t* length) const;

  // Both record the last error and return the status that goes with it.
  int32_t TakeStatus(Bytes reply, uint32_t* length);
  int32_t Fail(uint32_t error);

  TokenDeviceContext* ctx_;
  CTransportChannel channel_;
  SecretArray<kReplyCapacity> reply_;
  uint32_t reply_length_ = 0;
  uint32_t last_error_ = kOk;
};

}  // namespace Zemba
