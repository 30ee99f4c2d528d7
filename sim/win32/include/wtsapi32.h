// Terminal sessions.
#pragma once

#include <windows.h>

inline constexpr HANDLE WTS_CURRENT_SERVER_HANDLE = nullptr;

struct WTS_SESSION_INFOA {
  DWORD SessionId;
};
using PWTS_SESSION_INFOA = WTS_SESSION_INFOA*;

// The call allocates the array. The caller gives it back to WTSFreeMemory, and not to LocalFree.
BOOL WTSEnumerateSessionsA(HANDLE server, DWORD reserved, DWORD version,
                           WTS_SESSION_INFOA** sessions, DWORD* count);
void WTSFreeMemory(void* block);
