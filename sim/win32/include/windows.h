// The base of the Windows interfaces, as far as the library calls them. C++ only.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#define WINAPI
// Not the same as null, and the calls differ in which of the two means failure: CreateFileA and
// FindFirstFileA return this value, while CreateMutexA, CreateEventA and CreateFileMappingA return
// null. It is a macro because a reinterpret_cast cannot stand in a constant expression.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(intptr_t{-1}))
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

using BOOL = int;
using BOOLEAN = uint8_t;
using BYTE = uint8_t;
using CHAR = char;
using UCHAR = uint8_t;
using WORD = uint16_t;
using USHORT = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using HANDLE = void*;
using LPVOID = void*;
using LPSTR = char*;
using LPCSTR = const char*;
using PBOOL = BOOL*;

// The fields take 4 + 2 + 2 + 8 = 16 bytes with no padding between them, so two values can be
// compared byte by byte.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

// The terminating null is included, so the longest text in such a buffer has 259 characters.
inline constexpr DWORD MAX_PATH = 260;

// Errors.

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_PIPE_BUSY = 231;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_NOT_OWNER = 288;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
// Not a failure, although the call returns FALSE: the overlapped transfer has started and its
// result comes later.
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;

// Read it straight after the call in question, before another call replaces it. It can matter
// after success too: CreateMutexA and CreateFileMappingA set ERROR_ALREADY_EXISTS when they return
// a handle to an object that was already there.
DWORD GetLastError();
void SetLastError(DWORD error);

// Handles and their rights. Rights are accepted and not enforced.

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000;
inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD MUTEX_MODIFY_STATE = 0x1;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x2;

using PSECURITY_DESCRIPTOR = void*;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
};

BOOL CloseHandle(HANDLE handle);
// Releases the descriptor from ConvertStringSecurityDescriptorToSecurityDescriptorA. The result is
// null on success, the reverse of the calls that return a BOOL.
void* LocalFree(void* block);

// Locks, events, threads and waiting.

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
// The wait has succeeded and the caller owns the mutex, but the last owner ended without releasing
// it. What the mutex guards may be half changed.
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
// Equal in value to INFINITE, but the two do not meet: one is a result and the other a time-out.
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// The lock lies in the struct itself, so a section must stay at its address from
// InitializeCriticalSection to DeleteCriticalSection and must not be copied.
struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};

void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

// With the name of an existing mutex, owned has no effect: the caller gets a handle but not the
// lock, and has to wait for it.
HANDLE CreateMutexA(SECURITY_ATTRIBUTES* security, BOOL owned, const char* name);
HANDLE OpenMutexA(DWORD rights, BOOL inherit, const char* name);
BOOL ReleaseMutex(HANDLE handle);

HANDLE CreateEventA(SECURITY_ATTRIBUTES* security, BOOL manual_reset, BOOL set, const char* name);
HANDLE OpenEventA(DWORD rights, BOOL inherit, const char* name);
BOOL SetEvent(HANDLE handle);
BOOL ResetEvent(HANDLE handle);

HANDLE CreateThread(SECURITY_ATTRIBUTES* security, size_t stack_size, DWORD (*routine)(void*),
                    void* argument, DWORD flags, DWORD* id);

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL all, DWORD milliseconds);
void Sleep(DWORD milliseconds);

// Shared memory.

inline constexpr DWORD PAGE_READWRITE = 0x4;
inline constexpr DWORD FILE_MAP_WRITE = 0x2;
inline constexpr DWORD FILE_MAP_READ = 0x4;

HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* security, DWORD protection,
                          DWORD size_high, DWORD size, const char* name);
HANDLE OpenFileMappingA(DWORD rights, BOOL inherit, const char* name);
// The view outlives the handle: it keeps the memory mapped until UnmapViewOfFile, even if the
// handle is closed first.
void* MapViewOfFile(HANDLE handle, DWORD rights, DWORD offset_high, DWORD offset, size_t size);
BOOL UnmapViewOfFile(const void* view);

// The process and its machine.

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
inline constexpr UINT SW_HIDE = 0;

struct OSVERSIONINFOA {
  // To be set to sizeof the struct before GetVersionExA, which fails on a different value.
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwPlatformId;
};

BOOL GetVersionExA(OSVERSIONINFOA* info);
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();
// Of another process, only whether it has ended: SYNCHRONIZE is the only right granted.
HANDLE OpenProcess(DWORD rights, BOOL inherit, DWORD id);
BOOL ProcessIdToSessionId(DWORD process, DWORD* session);
// The result has two meanings. If the path fits, it is the length without the null; if not, it is
// the size needed with the null. Only a result below size means that path was written.
UINT GetWindowsDirectoryA(char* path, UINT size);
UINT WinExec(const char* command, UINT show);

// Modules.

using HMODULE = struct LoadedModule*;
using HINSTANCE = HMODULE;
using FARPROC = void (*)();

HMODULE LoadLibraryA(const char* name);
HMODULE GetModuleHandleA(const char* name);
// The result must be cast to the true type of the function before it is called. Nothing checks
// that the types agree.
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
DWORD GetModuleFileNameA(HMODULE module, char* path, DWORD size);

// Folders and text.

struct WIN32_FIND_DATAA {
  char cFileName[MAX_PATH];
};

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found);
BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* found);
BOOL FindClose(HANDLE handle);

char* CharLowerA(char* text);
int lstrcmpiA(const char* a, const char* b);

// Windows and messages.

using HWND = struct DesktopWindow*;

inline constexpr UINT PM_REMOVE = 1;

struct MSG {
  UINT message;
};

HWND FindWindowA(const char* window_class, const char* title);
BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* message);
intptr_t DispatchMessageA(const MSG* message);

// Devices and pipes.

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
inline constexpr DWORD PIPE_READMODE_MESSAGE = 0x2;
inline constexpr DWORD NMPWAIT_USE_DEFAULT_WAIT = 0;

// Belongs to the transfer until that has ended. The struct and the data buffer must stay in place
// until then, also after CancelIo, which only asks for the end.
struct OVERLAPPED {
  uintptr_t Internal;      // the transfer's result
  uintptr_t InternalHigh;  // the bytes that it moved
  HANDLE hEvent;
};

HANDLE CreateFileA(const char* path, DWORD rights, DWORD sharing, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE model);
BOOL ReadFile(HANDLE handle, void* data, DWORD size, DWORD* moved, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE handle, const void* data, DWORD size, DWORD* moved, OVERLAPPED* overlapped);
// With wait FALSE, a transfer still under way gives FALSE and ERROR_IO_INCOMPLETE, which is no
// failure of the transfer.
BOOL GetOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* moved, BOOL wait);
BOOL CancelIo(HANDLE handle);
BOOL DeviceIoControl(HANDLE handle, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                     DWORD* returned, OVERLAPPED* overlapped);
// One bit for each drive letter, from bit 0 for A. Drives C and D alone give 0b1100, which is 12.
DWORD GetLogicalDrives();

BOOL CallNamedPipeA(const char* name, void* request, DWORD request_size, void* reply,
                    DWORD reply_size, DWORD* moved, DWORD milliseconds);
BOOL WaitNamedPipeA(const char* name, DWORD milliseconds);
BOOL SetNamedPipeHandleState(HANDLE handle, DWORD* mode, DWORD* batch_size, DWORD* batch_time);

// The registry.

using HKEY = struct RegistryKey*;
using REGSAM = DWORD;

// A fixed number in the place of a pointer. It stands for a root that is already open and must not
// be dereferenced.
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(uintptr_t{0x80000002}))

inline constexpr REGSAM KEY_QUERY_VALUE = 0x1;
inline constexpr REGSAM KEY_SET_VALUE = 0x2;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_DWORD = 4;

// The registry calls return the error code itself and not a BOOL. Success is ERROR_SUCCESS, which
// is 0, so a plain truth test would read it the wrong way round.
LONG RegOpenKeyExA(HKEY root, const char* path, DWORD options, REGSAM rights, HKEY* key);
LONG RegCreateKeyExA(HKEY root, const char* path, DWORD reserved, char* key_class, DWORD options,
                     REGSAM rights, SECURITY_ATTRIBUTES* security, HKEY* key, DWORD* disposition);
// On entry size is the room in data, on return the bytes of the value, so it must be set again
// before each call. A REG_SZ may be stored without its null, which a reader has to allow for.
LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);
LONG RegCloseKey(HKEY key);
