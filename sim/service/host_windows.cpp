#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "sim/link/environment.h"
#include "sim/service/device_service.h"
#include "sim/service/host.h"
#include "sim/service/pipe_server.h"
#include "sim/service/requests.h"

namespace sim {
namespace {

// So that the C runtime of the command reads it back as one argument.
std::string Quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '"') quoted.append(backslashes + 1, '\\');
    backslashes = c == '\\' ? backslashes + 1 : 0;
    quoted += c;
  }
  return quoted.append(backslashes, '\\') + '"';
}

// Wine turns a Unix path into one of its drives on the way.
std::string ProgramPath(const std::string& program) {
  if (program.find('/') == std::string::npos) return program;
  char path[MAX_PATH];
  const DWORD length = GetFullPathNameA(program.c_str(), MAX_PATH, path, nullptr);
  return length != 0 && length < MAX_PATH ? path : program;
}

std::string CommandLine(const std::vector<std::string>& command) {
  std::string line = Quoted(ProgramPath(command[0]));
  for (size_t i = 1; i < command.size(); ++i) line += ' ' + Quoted(command[i]);
  return line;
}

// The modules that stand in for outside ones lie beside this program.
void AnnounceModules() {
  char program[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, program, MAX_PATH - 1);
  const char* const path = std::getenv("PATH");
  const std::string folder = std::filesystem::path(program).parent_path().string();
  SetEnvironmentVariableA("PATH", (folder + ';' + (path != nullptr ? path : "")).c_str());
}

// Ctrl+C reaches the command too, which keeps its tokens while it winds up.
BOOL WINAPI LeaveToCommand(DWORD) { return TRUE; }

int Run(const std::vector<std::string>& command, PipeServer& server) {
  STARTUPINFOA startup{.cb = sizeof startup,
                       .dwFlags = STARTF_USESTDHANDLES,
                       .hStdInput = GetStdHandle(STD_INPUT_HANDLE),
                       .hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE),
                       .hStdError = GetStdHandle(STD_ERROR_HANDLE)};
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(nullptr, CommandLine(command).data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &child)) {
    const DWORD error = GetLastError();
    std::cerr << "zemba-sim: cannot run " << command[0] << ": error " << error << '\n';
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return missing ? kExitNotFound : kExitCannotRun;
  }
  DWORD status = kExitOwnFailure;
  server.ServeUntil(child.hProcess);
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  // Wine hands on the low byte only, in which a crash must not look like success.
  return static_cast<int>(status != 0 && (status & 0xFF) == 0 ? status | 1 : status);
}

}  // namespace

std::vector<Transport> Transports() { return {Transport::kPcsc, Transport::kPipe}; }

int RunHost(const std::vector<std::string>& command, Rack& rack) {
  const std::string run = R"(\\.\pipe\zemba-sim.)" + std::to_string(GetCurrentProcessId());
  PipeServer server;
  server.Listen(run, [&rack] {
    return [&rack](const Buffer& request) {
      const Message reply = AnswerRequest(rack, Message::FromBytes(request));
      return Buffer(reply.Bytes().begin(), reply.Bytes().end());
    };
  });
  OfferDeviceService(server, rack);
  SetEnvironmentVariableA(kRunVariable, run.c_str());
  AnnounceModules();
  SetConsoleCtrlHandler(LeaveToCommand, TRUE);
  return Run(command, server);
}

}  // namespace sim
