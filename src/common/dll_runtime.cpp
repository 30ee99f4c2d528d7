#include "common/dll_runtime.h"

#include <windows.h>

// How the C++ runtime frees the memory that it sets aside for exceptions. Its makers document it
// for those who hunt leaks, but declare it in no header.
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace Zemba {

void Dll_EndRuntime() { __gnu_cxx::__freeres(); }

}  // namespace Zemba

// The linker sends the C++ runtime's calls of pthread_once here. MinGW's own makes a record of the
// calling thread, with a slot of thread-local storage and two handles, at every load of the DLL and
// never gives it back, so that a host which loads us for each signature would be aborted after
// about a thousand.
extern "C" int __wrap_pthread_once(LONG* state, void (*initialise)()) {
  enum : LONG { kNotYet, kRunning, kDone };
  LONG seen = kNotYet;
  while ((seen = InterlockedCompareExchange(state, kRunning, kNotYet)) == kRunning) Sleep(1);
  if (seen == kNotYet) {
    initialise();
    InterlockedExchange(state, kDone);
  }
  return 0;
}
