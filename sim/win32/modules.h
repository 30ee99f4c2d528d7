// The system's own modules, which are part of this layer and no files.
#pragma once

#include <windows.h>

#include <string_view>

namespace sim {

// An export of "hid.dll", or null.
FARPROC FindHidExport(std::string_view name);

}  // namespace sim
