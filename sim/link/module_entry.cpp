// The entry of each module that stands in for one of the system's. Such a module goes with the
// library, which a host may load and free again and again, so the C++ runtime linked into the
// module must give back what it took.
#include <windows.h>

#include "common/dll_runtime.h"
#include "sim/link/lasting.h"

namespace sim {
namespace {

struct LastToGo {
  ~LastToGo() {
    // At the end of the process only the system cleans up.
    if (being_freed) Zemba::Dll_EndRuntime();
  }

  bool being_freed = false;
};

SIM_LASTING LastToGo last_to_go;

}  // namespace
}  // namespace sim

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, void* process_is_ending) {
  if (reason == DLL_PROCESS_DETACH) sim::last_to_go.being_freed = process_is_ending == nullptr;
  return TRUE;
}
