// What a test can ask of the simulated smart-card service, beyond what Windows offers.
#pragma once

#include <windows.h>

// The contexts and card connections that this process has open. Windows keeps its smart-card
// service loaded once a process has used it, so what a host leaves open stays with it.
extern "C" void WINAPI SimCountOpenHandles(DWORD* contexts, DWORD* cards);
