// The devices that Plug and Play knows.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace Zemba {

// Whether a device counts only if its class property can be read.
enum class ClassProperty { kIgnored, kRequired };

// The paths of the present interfaces of a class that `matches` accepts.
std::vector<std::string> FindDeviceInterfaces(const GUID& interface_class, ClassProperty property,
                                              bool (*matches)(const char* path));

}  // namespace Zemba
