#pragma once

#include <cstdint>

namespace Zemba {

// The version that Windows reports to the host process.
struct COSVersion {
  bool is_nt = false;
  uint32_t major = 0;
  uint32_t minor = 0;

  static COSVersion Current();
};

bool IsNt6OrLater();

}  // namespace Zemba
