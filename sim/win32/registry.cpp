// A registry with one value, which nobody may change.
#include <windows.h>

#include <algorithm>
#include <utility>

#include "sim/link/link.h"
#include "sim/win32/handles.h"
#include "sim/win32/machine.h"

namespace sim {
namespace {

constexpr char kWinlogon[] = R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Winlogon)";

struct WinlogonKey : Object {};

// The library asks for administrator rights once and for this value every time. So the value
// alone chooses between the pipe and SCSI, and the choice can change while a process runs.
RegistryValue AllocateCdRoms() {
  if (const auto& value = ThisMachine().allocate_cdroms) return *value;
  const bool pipe = CurrentLink().List().transport == Transport::kPipe;
  return {REG_SZ, {pipe ? '0' : '1', '\0'}};
}

}  // namespace
}  // namespace sim

using namespace sim;

LONG RegOpenKeyExA(HKEY root, const char* path, DWORD, REGSAM, HKEY* key) {
  if (root != HKEY_LOCAL_MACHINE || lstrcmpiA(path, kWinlogon) != 0) return ERROR_FILE_NOT_FOUND;
  *key = static_cast<HKEY>(NewHandle(std::make_shared<WinlogonKey>()));
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY, const char*, DWORD, char*, DWORD, REGSAM, SECURITY_ATTRIBUTES*, HKEY*,
                     DWORD*) {
  return ERROR_ACCESS_DENIED;
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  if (!Find<WinlogonKey>(key)) return ERROR_INVALID_HANDLE;
  const RegistryValue value = AllocateCdRoms();
  if (value.type == REG_NONE || lstrcmpiA(name, "AllocateCDRoms") != 0) return ERROR_FILE_NOT_FOUND;
  *type = value.type;
  const DWORD capacity = std::exchange(*size, static_cast<DWORD>(value.bytes.size()));
  if (value.bytes.size() > capacity) return ERROR_MORE_DATA;
  std::ranges::copy(value.bytes, data);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (!Find<WinlogonKey>(key) || !CloseHandle(key)) return ERROR_INVALID_HANDLE;
  return ERROR_SUCCESS;
}
