// The flows in which the user types or confirms on the token itself. Each blocks until that is
// over, and returns kOk, a kErrPinpad... code, a card error or kErrFailed.
#pragma once

#include <cstdint>

#include "driver/device_context.h"

namespace Zemba {

// The modes of PinpadEnterPin.
inline constexpr uint8_t kEnterCurrentPin = 0;
inline constexpr uint8_t kEnterNewPin = 1;
inline constexpr uint8_t kEnterBothPins = 2;

// A kind of PinpadWait.
inline constexpr uint32_t kWaitForInitialPin = 11;

uint32_t PinpadEnterPin(TokenDeviceContext* ctx, uint8_t mode);

// These follow a command that the token answered with kSwPinpadWaiting.
uint32_t PinpadConfirm(TokenDeviceContext* ctx, const uint8_t* data_to_show);
uint32_t PinpadWaitVerify(TokenDeviceContext* ctx);
uint32_t PinpadWait(TokenDeviceContext* ctx, uint32_t kind);

}  // namespace Zemba
