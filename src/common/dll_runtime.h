// For each DLL that we build for Windows. Its C++ runtime is linked in, and so comes anew with
// every load; a host that loads it for each task must not find that it keeps something each time.
#pragma once

namespace Zemba {

// Gives back what the runtime keeps for the life of the module: the memory that it sets aside for
// exceptions thrown when the heap is exhausted, which would end the process afterwards. To be
// called only when the module is being freed, when its other static objects are gone.
void Dll_EndRuntime();

}  // namespace Zemba
