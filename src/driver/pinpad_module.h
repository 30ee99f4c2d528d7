// The outside module that shows a dialogue while the token waits for its user.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/win_handle.h"

namespace Zemba {

// What a callback tells the module, and the module the library. Beyond these there are kOk and
// kErrFailed.
inline constexpr uint32_t kPinpadGoOn = 0xA0112002;
inline constexpr uint32_t kPinpadCancelled = 0xE011F001;
inline constexpr uint32_t kPinpadTimedOut = 0xE011F002;
inline constexpr uint32_t kPinpadRefused = 0xE011F003;
inline constexpr uint32_t kPinpadCardStatus = 0xA0120000;  // plus the status word

// The first byte of `event` is its code. The module is built elsewhere, so it and the callback
// that it calls use the Windows API convention, in which the callee pops its arguments.
using PinpadCallback = uint32_t WINAPI(void* context, const uint8_t* event, uint32_t length);

#pragma pack(push, 1)

// What the numbers do is the module's business.
struct PinpadParams {
  uint32_t size;
  uint8_t reserved1[8];
  uint8_t width;
  uint8_t height;
  uint8_t layout[2];
  uint32_t options;
  uint32_t interval;
  uint32_t kind;
  uint8_t reserved2[8];
  uint8_t style[2];
  uint8_t reserved3[134];
  uint64_t data_to_show;  // an address, with zeros behind it
};

#pragma pack(pop)

static_assert(sizeof(PinpadParams) == 180);
static_assert(offsetof(PinpadParams, width) == 12 && offsetof(PinpadParams, options) == 16);
static_assert(offsetof(PinpadParams, style) == 36 && offsetof(PinpadParams, data_to_show) == 172);

// Loaded for the length of one flow. A run fails with kErrFailed if the module is not there.
class CPinpadModule {
 public:
  explicit CPinpadModule(const char* name);

  PinpadParams& Params() { return params_; }

  // With `key_info` 0 the module is asked for it.
  uint32_t RunIndicator(void* context, PinpadCallback* callback, uint32_t mode, uint32_t key_info);
  uint32_t RunKeyEntry(void* context, PinpadCallback* callback, uint32_t mode, uint32_t key_info);

 private:
  using GetKeyInfo = uint32_t WINAPI(uint32_t mode);
  using Indicator = uint32_t WINAPI(void*, PinpadCallback*, uint32_t key_info, PinpadParams*);
  using CreateKeyEx = uint32_t WINAPI(void*, PinpadCallback*, uint32_t key_info, PinpadParams*,
                                      uint32_t mode);

  void SetDefaultSize(uint8_t width, uint8_t height);

  UniqueModule module_;
  GetKeyInfo* get_key_info_;
  Indicator* indicator_;
  CreateKeyEx* create_key_ex_;
  PinpadParams params_ = {.size = sizeof(PinpadParams), .layout = {1, 7}, .interval = 500};
};

}  // namespace Zemba
