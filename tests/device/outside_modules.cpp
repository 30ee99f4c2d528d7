// The exports of two modules that lie outside the library: a device module, which hands out its own
// copy of the built-in driver, and the virtual PIN pad.

#include <string_view>

#include "common/results.h"
#include "device/virtual_pad.h"
#include "driver/token_driver.h"

#ifdef _WIN32
#define EXPORT extern "C" __declspec(dllexport)
#else
#define EXPORT extern "C" __attribute__((visibility("default")))
#endif

EXPORT uint32_t Zemba_GetFunctionList(const Zemba::TokenDriverFunctionList** list) {
  return Zemba::GetTokenDriverFunctionList(list);
}

EXPORT uint32_t WINAPI vdInputPin(Zemba::VirtualPinParams params) {
  if (params.pinpad_module != std::string_view("ZembaPinpad_DOVR.dll") || params.callback() != 0) {
    return Zemba::kErrBadArgument;
  }
  *params.pin_length = std::string_view("123456").copy(reinterpret_cast<char*>(params.pin), 64);
  return Zemba::kOk;
}
