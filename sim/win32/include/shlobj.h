// The shell's test of administrator rights.
#pragma once

#include <windows.h>

BOOL IsUserAnAdmin();
