#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

#include "crypto/dev_crypto.h"
#include "driver/token_info.h"

namespace Zemba {

struct TransportOps;

using PinScrambleKey = std::array<uint8_t, 8>;

// TokenDeviceContext::flags. The bits above these hold two bytes of the key agreement.
inline constexpr uint32_t kContextOpenPerOperation = 0x1;
inline constexpr uint32_t kContextSecureRequested = 0x2;
inline constexpr uint32_t kContextSecureActive = 0x4;
// A command that changes a PIN has gone to the token since the device layer cleared this.
inline constexpr uint32_t kContextPinChangeSent = 0x80000000;

// The driver's part of a device record. It starts as zeros, and is used only by the thread that
// holds the device's mutex.
struct TokenDeviceContext {
  HANDLE handle;                  // null while the transport is closed
  const TransportOps* transport;  // stays bound after a close
  uint32_t flags;
  std::array<uint8_t, 16> session_key;
  uintptr_t smart_card_context;
  PinScrambleKey pin_scramble_key;
  uint8_t pinpad_key_index;
  TokenInfo* info;
  const DevCryptoFunctions* crypto;
  uint32_t device_key_length;           // 0 until it has been read
  std::array<uint8_t, 256> device_key;  // the modulus under which PINs and seeds travel
  uint32_t agreements;                  // keys agreed with the token so far
};

}  // namespace Zemba
