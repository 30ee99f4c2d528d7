#include "common/os_version.h"

#include <windows.h>

namespace Zemba {

COSVersion COSVersion::Current() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return {};
  return {info.dwPlatformId == VER_PLATFORM_WIN32_NT, info.dwMajorVersion, info.dwMinorVersion};
}

bool IsNt6OrLater() {
  const COSVersion version = COSVersion::Current();
  return version.is_nt && version.major >= 6;
}

}  // namespace Zemba
