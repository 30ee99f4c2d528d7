// The lists of Plug and Play.
#pragma once

#include <windows.h>

using HDEVINFO = void*;

inline constexpr DWORD DIGCF_PRESENT = 0x02;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;
inline constexpr DWORD SPDRP_CLASS = 7;

struct SP_DEVICE_INTERFACE_DATA {
  // The caller fills in cbSize with the size of the struct before the call, as Windows tells
  // versions of a struct apart by it.
  DWORD cbSize;
  size_t index;
};

struct SP_DEVINFO_DATA {
  DWORD cbSize;
  size_t index;
};

// The path starts at offset 4, but sizeof is 8, since the struct is padded to the alignment of
// DWORD. A path of 20 characters needs 4 + 20 + 1 = 25 bytes.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;
  char DevicePath[1];  // and as many more as the caller has made room for
};

HDEVINFO SetupDiGetClassDevsA(const GUID* interface_class, const char* bus, HWND parent,
                              DWORD flags);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO handle, SP_DEVINFO_DATA* device,
                                 const GUID* interface_class, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA* entry);
// Usually called twice: first without detail, to learn the needed size, then with a block of that
// size.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO handle, SP_DEVICE_INTERFACE_DATA* entry,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD size,
                                      DWORD* needed, SP_DEVINFO_DATA* device);
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO handle, SP_DEVINFO_DATA* device, DWORD property,
                                       DWORD* type, BYTE* data, DWORD size, DWORD* needed);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO handle);
