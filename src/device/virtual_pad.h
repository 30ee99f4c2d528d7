// PIN entry on a pad that an outside module draws on the screen. No export gets here.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/bytes.h"

namespace Zemba {

// What the module is given, by value. Only it knows what the options mean.
struct VirtualPinParams {
  uint32_t reserved1;
  const char* pinpad_module;
  uint32_t reserved2;
  uint32_t(WINAPI* callback)();
  uint8_t first_setting;
  uint8_t second_setting;
  uint16_t reserved3;
  uint32_t options[3];
  uint32_t reserved4[4];
  uint8_t* pin;  // room for 64 bytes
  uint32_t* pin_length;
  uint32_t version;

  void Init();
};
static_assert(sizeof(void*) != 4 || sizeof(VirtualPinParams) == 15 * 4);

uint32_t InputPinWithVirtualPad(uint32_t reserved1, uint32_t reserved2, uint32_t id,
                                MutableBytes pin, uint32_t* pin_length);

}  // namespace Zemba
