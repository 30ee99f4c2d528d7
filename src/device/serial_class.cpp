#include "device/serial_class.h"

#include <cstdlib>
#include <string_view>

namespace Zemba {
namespace {

// A serial number reads: batch (4), class (2), series (1), two more, running number (6), one more.
constexpr size_t kClassAt = 4;
constexpr int32_t kFirstDigit = 9;
constexpr int32_t kLastDigit = 14;

std::string_view TextOf(const SerialNumber& serial) { return {serial.data(), serial.size()}; }

double RunningNumber(const SerialNumber& serial) {
  double number = 0;
  for (int32_t i = kFirstDigit; i <= kLastDigit; ++i) {
    number += (serial[i] - '0') * PowInt(10, kLastDigit - i);
  }
  return number;
}

}  // namespace

uint32_t SerialClass(const SerialNumber& serial) {
  if (IsSpecialSerialBatch(serial)) return 2;
  const std::string_view digits = TextOf(serial).substr(kClassAt, 2);
  return digits >= "01" && digits <= "03" ? digits[1] - '0' : 0;
}

bool IsSpecialSerialBatch(const SerialNumber& serial) {
  if (TextOf(serial).starts_with("091201C")) return true;
  const double number = RunningNumber(serial);
  return TextOf(serial).starts_with("090603C") && number >= 50001 && number <= 50050;
}

double PowInt(double x, int32_t n) {
  double product = 1;
  for (int64_t bits = std::abs(int64_t{n}); bits != 0; bits >>= 1, x *= x) {
    if ((bits & 1) != 0) product *= x;
  }
  return n < 0 ? 1 / product : product;
}

}  // namespace Zemba
