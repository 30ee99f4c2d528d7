// Windows only, and part of GoogleTest there, which calls this in the place of CreateThread.
//
// Debian 12's qemu gives all threads of a program one descriptor table, so under it Wine mixes up
// their thread-local data as soon as there are two. The thread that GoogleTest wants would only
// wait for the main thread to end.

#include <windows.h>

HANDLE WINAPI DeclineThread(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE, void*, DWORD,
                            DWORD*) {
  return CreateEventA(nullptr, FALSE, FALSE, nullptr);
}
