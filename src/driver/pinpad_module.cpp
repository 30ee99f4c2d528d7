#include "driver/pinpad_module.h"

#include "common/results.h"

namespace Zemba {
namespace {

constexpr uint32_t kSquareIndicatorMode = 1;

}  // namespace

CPinpadModule::CPinpadModule(const char* name)
    : module_(LoadLibraryA(name)),
      get_key_info_(FindExport<GetKeyInfo>(module_.get(), "Pinpad_GetKeyInfo")),
      indicator_(FindExport<Indicator>(module_.get(), "Pinpad_Indicator")),
      create_key_ex_(FindExport<CreateKeyEx>(module_.get(), "Pinpad_CreateKeyEx")) {}

uint32_t CPinpadModule::RunIndicator(void* context, PinpadCallback* callback, uint32_t mode,
                                     uint32_t key_info) {
  if (indicator_ == nullptr || get_key_info_ == nullptr) return kErrFailed;
  if (mode == kSquareIndicatorMode) {
    SetDefaultSize(64, 64);
  } else {
    SetDefaultSize(25, 28);
  }
  return indicator_(context, callback, key_info != 0 ? key_info : get_key_info_(mode), &params_);
}

uint32_t CPinpadModule::RunKeyEntry(void* context, PinpadCallback* callback, uint32_t mode,
                                    uint32_t key_info) {
  if (create_key_ex_ == nullptr || get_key_info_ == nullptr) return kErrFailed;
  SetDefaultSize(108, 32);
  return create_key_ex_(context, callback, key_info != 0 ? key_info : get_key_info_(mode), &params_,
                        mode);
}

void CPinpadModule::SetDefaultSize(uint8_t width, uint8_t height) {
  if (params_.width == 0) params_.width = width;
  if (params_.height == 0) params_.height = height;
}

}  // namespace Zemba
