// A token's driver that fails as an allocation may, after the token carried out the command.
#pragma once

#include <cstdint>
#include <new>

#include "device/token_device.h"

namespace test {

// For as long as it lives, the device's PIN changes are made and then throw.
class PinChangeThatThrowsOnceMade {
 public:
  explicit PinChangeThatThrowsOnceMade(Zemba::CTokenDevice& device)
      : device_(device), failing_(*device.driver) {
    built_in_ = device.driver;
    failing_.ChangePin = ChangeThenThrow;
    device.driver = &failing_;
  }
  ~PinChangeThatThrowsOnceMade() { device_.driver = built_in_; }
  PinChangeThatThrowsOnceMade(const PinChangeThatThrowsOnceMade&) = delete;
  PinChangeThatThrowsOnceMade& operator=(const PinChangeThatThrowsOnceMade&) = delete;

 private:
  static uint32_t ChangeThenThrow(Zemba::TokenDeviceContext* context, uint32_t type,
                                  const uint8_t* old_pin, uint32_t old_length,
                                  const uint8_t* new_pin, uint32_t new_length) {
    built_in_->ChangePin(context, type, old_pin, old_length, new_pin, new_length);
    throw std::bad_alloc();
  }

  // A driver's operation is a plain function, which can reach the one that it stands in for only
  // through a static.
  static inline const Zemba::TokenDriverFunctionList* built_in_ = nullptr;
  Zemba::CTokenDevice& device_;
  Zemba::TokenDriverFunctionList failing_;
};

}  // namespace test
