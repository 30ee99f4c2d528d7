// The linker sends the C++ runtime's calls of pthread_once here. MinGW's own takes a slot of
// thread-local storage at every load of the DLL and never gives it back, so that a host which loads
// us for each signature would be aborted after about a thousand.

#include <windows.h>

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
