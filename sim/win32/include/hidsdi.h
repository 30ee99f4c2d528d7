// The exports of "hid.dll".
#pragma once

#include <windows.h>

using PHIDP_PREPARSED_DATA = struct HidDescription*;

// The HidP calls have a status of their own. Success is not zero here, so a result must be
// compared with this name and not tested as true or false.
inline constexpr LONG HIDP_STATUS_SUCCESS = 0x00110000;

struct HIDP_CAPS {
  USHORT InputReportByteLength;
  USHORT OutputReportByteLength;
  USHORT FeatureReportByteLength;
};

BOOLEAN HidD_GetPreparsedData(HANDLE handle, PHIDP_PREPARSED_DATA* description);
BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA description);
BOOLEAN HidD_SetNumInputBuffers(HANDLE handle, ULONG count);
BOOLEAN HidD_FlushQueue(HANDLE handle);
LONG HidP_GetCaps(PHIDP_PREPARSED_DATA description, HIDP_CAPS* caps);
