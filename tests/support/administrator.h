// Windows only. Wine calls everybody an administrator, and an administrator never uses the pipe.
#pragma once

#include <windows.h>

namespace test {

// Makes the administrator test that `module` imports say no; throws if it imports none. The
// library asks only once, so this must come before its first enumeration. `module` is a loaded
// ZembaSKF.dll, or GetModuleHandleA(nullptr) for a program that has the library linked in.
void DenyAdministratorRights(HMODULE module);

}  // namespace test
