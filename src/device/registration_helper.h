// The separate program that goes with the device events. No export starts it.
#pragma once

namespace Zemba {

// True if the program has been started, was running already, or is the host.
bool LaunchRegistrationHelper();

bool IsWow64();

}  // namespace Zemba
