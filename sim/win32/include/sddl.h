// Security descriptors from their text form.
#pragma once

#include <windows.h>

inline constexpr DWORD SDDL_REVISION_1 = 1;

// The descriptor is a copy of the text.
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorA(const char* text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor,
                                                          ULONG* size);
