#include "device/virtual_pad.h"

#include "common/results.h"
#include "common/secret.h"
#include "common/win_handle.h"
#include "device/token_commands.h"

namespace Zemba {
namespace {

constexpr size_t kMaxPinLength = 64;

using InputPinFunction = uint32_t WINAPI(VirtualPinParams);

uint32_t WINAPI VirtualPinCallback() { return 0; }

}  // namespace

void VirtualPinParams::Init() {
  *this = {.first_setting = 15, .options = {1, 2, 0x100001}, .version = 1};
}

uint32_t InputPinWithVirtualPad(uint32_t /*reserved1*/, uint32_t /*reserved2*/, uint32_t id,
                                MutableBytes pin, uint32_t* pin_length) {
  TokenInfo info;
  if (const uint32_t rc = Dev_GetTokenInfo(id, 0, &info); rc != kOk) return rc;
  const UniqueModule module(LoadLibraryA("ZembaVD_DOVR.dll"));
  const auto input_pin = FindExport<InputPinFunction>(module.get(), "vdInputPin");
  if (input_pin == nullptr) return kErrBadArgument;

  SecretArray<kMaxPinLength> entered;
  uint32_t length = 0;
  VirtualPinParams params;
  params.Init();
  params.pinpad_module = "ZembaPinpad_DOVR.dll";
  params.callback = VirtualPinCallback;
  params.first_setting = LowByte(info.settings.virtual_pad_first);
  params.second_setting = LowByte(info.settings.virtual_pad_second);
  params.options[0] = params.options[1] = 2;
  params.pin = entered.data();
  params.pin_length = &length;
  if (const uint32_t rc = input_pin(params); rc != kOk) return rc;

  const Bytes result = AtMost(Bytes(entered), length);
  *pin_length = Size32(result);
  return CopyBytes(pin, result) ? kOk : kErrFailed;
}

}  // namespace Zemba
