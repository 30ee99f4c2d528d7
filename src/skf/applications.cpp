// A token has exactly one application, so all of this is bookkeeping.

#include "skf/host_buffers.h"
#include "skf/skf_impl.h"

namespace Zemba {
namespace {

constexpr char kApplicationList[] = "Quorvane App\0";
constexpr size_t kMaxNewNameLength = 64;
constexpr size_t kMaxNameLength = 259;

}  // namespace

ULONG CSKFImpl::_SKF_EnumApplication(DEVHANDLE /*device*/, char* names, ULONG* size) {
  const CFunctionTrace trace(__func__);
  return Deliver(BytesOf(kApplicationList), names, size);
}

ULONG CSKFImpl::_SKF_OpenApplication(DEVHANDLE device, const char* name,
                                     HAPPLICATION* application) {
  const CFunctionTrace trace(__func__);
  const auto record = OpenHandle<DeviceRecord>(device);
  if (!record) return SAR_INVALIDHANDLEERR;
  if (!HostText(name, kMaxNameLength) || application == nullptr) return SAR_INVALIDPARAMERR;
  *application = NewHandle(std::make_shared<ApplicationRecord>(name, record));
  return SAR_OK;
}

ULONG CSKFImpl::_SKF_CreateApplication(DEVHANDLE device, const char* name, const char* admin_pin,
                                       DWORD /*admin_tries*/, const char* user_pin,
                                       DWORD /*user_tries*/, DWORD /*file_rights*/,
                                       HAPPLICATION* application) {
  const CFunctionTrace trace(__func__);
  if (!OpenHandle<DeviceRecord>(device) || application == nullptr) return SAR_INVALIDHANDLEERR;
  if (admin_pin == nullptr || user_pin == nullptr || !HostText(name, kMaxNewNameLength)) {
    return SAR_INVALIDPARAMERR;
  }
  return _SKF_OpenApplication(device, name, application);
}

ULONG CSKFImpl::_SKF_CloseApplication(HAPPLICATION application) {
  const CFunctionTrace trace(__func__);
  const auto record = ReleaseHandle<ApplicationRecord>(application);
  if (!record) return SAR_INVALIDHANDLEERR;
  record->Close();
  return SAR_OK;
}

}  // namespace Zemba
