#include "device/shared_security.h"

#include <sddl.h>

#include <string>

#include "common/os_version.h"

namespace Zemba {
namespace {

// All rights for the system and the administrators. For authenticated users SYNCHRONIZE,
// READ_CONTROL and the three lowest specific rights: query, modify state, map for writing and
// for reading.
constexpr char kAccess[] = "D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x120007;;;AU)";
constexpr char kLowIntegrityLabel[] = "S:(ML;;NW;;;LW)";

}  // namespace

SharedObjectSecurity::SharedObjectSecurity() {
  const std::string text = std::string(kAccess) + (IsNt6OrLater() ? kLowIntegrityLabel : "");
  attributes_.nLength = sizeof attributes_;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1,
                                                           &descriptor, nullptr)) {
    attributes_.lpSecurityDescriptor = descriptor;
  }
}

SharedObjectSecurity::~SharedObjectSecurity() { LocalFree(attributes_.lpSecurityDescriptor); }

}  // namespace Zemba
