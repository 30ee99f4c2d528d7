// The calls that only report the settings of the machine.
#include "sim/win32/machine.h"

#include <sddl.h>
#include <shlobj.h>
#include <unistd.h>
#include <wtsapi32.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "sim/link/lasting.h"
#include "sim/win32/handles.h"

namespace sim {
namespace {

constexpr std::string_view kWindowsFolder = "C:\\Windows";

SIM_LASTING Machine machine;

}  // namespace

Machine& ThisMachine() { return machine; }

}  // namespace sim

using namespace sim;

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  // The size must match exactly, so a caller that left the field unset is refused before anything
  // is written.
  if (info->dwOSVersionInfoSize != sizeof *info) return Fail(ERROR_INSUFFICIENT_BUFFER);
  *info = {sizeof *info, machine.major_version, machine.minor_version, machine.platform};
  return TRUE;
}

BOOL IsUserAnAdmin() { return machine.administrator; }

// A pseudo handle with the same value as INVALID_HANDLE_VALUE, so a caller must not take it for a
// failure.
HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

BOOL ProcessIdToSessionId(DWORD, DWORD* session) {
  *session = machine.own_session;
  return TRUE;
}

BOOL WTSEnumerateSessionsA(HANDLE, DWORD, DWORD, WTS_SESSION_INFOA** sessions, DWORD* count) {
  *count = static_cast<DWORD>(machine.sessions.size());
  *sessions = new WTS_SESSION_INFOA[*count];
  std::ranges::transform(machine.sessions, *sessions,
                         [](DWORD id) { return WTS_SESSION_INFOA{id}; });
  return TRUE;
}

// The cast restores the type that WTSEnumerateSessionsA allocated with new[], which delete[]
// needs. Null is allowed.
void WTSFreeMemory(void* block) { delete[] static_cast<WTS_SESSION_INFOA*>(block); }

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorA(const char* text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor,
                                                          ULONG* size) {
  if (revision != SDDL_REVISION_1) return Fail(ERROR_INVALID_PARAMETER);
  *descriptor = strdup(text);
  // The size includes the null: "D:" gives 3.
  if (size != nullptr) *size = static_cast<ULONG>(std::strlen(text) + 1);
  return *descriptor != nullptr;
}

// Has to be free, since the descriptors come from strdup.
void* LocalFree(void* block) {
  std::free(block);
  return nullptr;
}

UINT GetWindowsDirectoryA(char* path, UINT size) {
  // The folder has 10 characters. A size of 10 leaves no room for the null, so the answer is 11
  // and path stays untouched; a size of 11 is enough, and the answer is 10.
  if (size <= kWindowsFolder.size()) return kWindowsFolder.size() + 1;
  path[kWindowsFolder.copy(path, size)] = '\0';
  return kWindowsFolder.size();
}

// Starts nothing: the command is only noted for the test. On Windows a result above 31 means
// success, which the default of 33 satisfies.
UINT WinExec(const char* command, UINT) {
  machine.started.emplace_back(command);
  return machine.start_result;
}

HWND FindWindowA(const char* window_class, const char* title) {
  const bool found = machine.windows.contains({window_class, title});
  // The address only serves as a value that is not null. It is the same for all windows and leads
  // to no window data.
  return found ? reinterpret_cast<HWND>(&machine.windows) : nullptr;
}

// No thread has a window, so no message ever arrives.
BOOL PeekMessageA(MSG*, HWND, UINT, UINT, UINT) { return FALSE; }

BOOL TranslateMessage(const MSG*) { return FALSE; }

intptr_t DispatchMessageA(const MSG*) { return 0; }
