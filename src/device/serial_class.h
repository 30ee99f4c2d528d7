// The class of a token, which its serial number tells.
#pragma once

#include <cstdint>

#include "driver/token_info.h"

namespace Zemba {

// 1 to 3, or 0 if the number names none.
uint32_t SerialClass(const SerialNumber& serial);

// The batches that are of class 2 although their numbers say otherwise.
bool IsSpecialSerialBatch(const SerialNumber& serial);

double PowInt(double x, int32_t n);

}  // namespace Zemba
