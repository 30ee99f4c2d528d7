#include "device/registration_helper.h"

#include <shlwapi.h>
#include <windows.h>

#include <array>
#include <string>

#include "common/win_handle.h"

namespace Zemba {
namespace {

constexpr char kProgram[] = "ZembaReg_DOVR.exe";
constexpr UINT kWinExecSucceeded = 32;  // or more

using IsWow64ProcessFunction = BOOL WINAPI(HANDLE, BOOL*);

}  // namespace

bool LaunchRegistrationHelper() {
  if (FindWindowA("ZembaRegClass_DOVR", "ZembaReg001_DOVR") != nullptr) return true;

  std::array<char, MAX_PATH + 1> path{};
  GetModuleFileNameA(nullptr, path.data(), MAX_PATH);
  if (lstrcmpiA(PathFindFileNameA(path.data()), kProgram) == 0) return true;

  const UINT length = GetWindowsDirectoryA(path.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  // Without the quotes, a space in the folder's name would start another program.
  const std::string command = '"' + std::string(path.data()) +
                              (IsWow64() ? "\\syswow64\\" : "\\System32\\") + kProgram + '"';
  return WinExec(command.c_str(), SW_HIDE) >= kWinExecSucceeded;
}

bool IsWow64() {
  const auto ask =
      FindExport<IsWow64ProcessFunction>(GetModuleHandleA("kernel32"), "IsWow64Process");
  BOOL answer = FALSE;
  return ask != nullptr && ask(GetCurrentProcess(), &answer) && answer;
}

}  // namespace Zemba
