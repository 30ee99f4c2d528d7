#include "device/shared_memory.h"

#include <wtsapi32.h>

#include <string>
#include <vector>

#include "common/os_version.h"
#include "device/shared_security.h"

namespace Zemba {
namespace {

uint32_t OwnSession() {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return session;
}

std::vector<uint32_t> ListSessions() {
  constexpr DWORD kVersion = 1;
  WTS_SESSION_INFOA* list = nullptr;
  DWORD count = 0;
  if (!WTSEnumerateSessionsA(WTS_CURRENT_SERVER_HANDLE, 0, kVersion, &list, &count)) return {};
  std::vector<uint32_t> sessions;
  for (const auto& session : std::span(list, count)) sessions.push_back(session.SessionId);
  WTSFreeMemory(list);
  return sessions;
}

std::string MutexName(std::string_view area_name) {
  return std::string("Global\\SharedMemory_Mut_").append(area_name);
}

// From NT 6 on, an ordinary user may not create a mapping under a global name.
std::string MappingName(bool per_session, uint32_t session, std::string_view area_name) {
  const std::string scope = per_session ? "Session\\" + std::to_string(session) : "Global";
  return (scope + "\\SharedMemory_MMF02_").append(area_name);
}

}  // namespace

bool CSharedMemory::Lock(uint32_t milliseconds) {
  if (!mutex_) return false;
  const DWORD outcome = WaitForSingleObject(mutex_.get(), milliseconds);
  return outcome == WAIT_OBJECT_0 || outcome == WAIT_ABANDONED;
}

bool CSharedMemory::Unlock() { return mutex_ && ReleaseMutex(mutex_.get()); }

bool CSharedMemory::IsSessionAlive() const {
  if (mapping_session_ == OwnSession()) return true;
  const std::vector<uint32_t> sessions = ListSessions();
  return std::ranges::find(sessions, mapping_session_) != sessions.end();
}

void CSharedMemory::CloseAll() {
  CloseMapping();
  const CCriticalSectionLock lock(mutex_lock_);
  mutex_.reset();
}

bool CSharedMemory::FindMutex(std::string_view area_name) {
  const CCriticalSectionLock lock(mutex_lock_);
  if (mutex_ || OpenMutex(area_name)) return true;
  // Creating asks for all rights, which are refused if another user has just made the mutex.
  return CreateMutex(SharedObjectSecurity().Attributes(), area_name) || OpenMutex(area_name);
}

bool CSharedMemory::OpenMutex(std::string_view area_name) {
  constexpr DWORD kRights = GENERIC_EXECUTE | MUTEX_MODIFY_STATE;
  mutex_.reset(OpenMutexA(kRights, FALSE, MutexName(area_name).c_str()));
  return mutex_ != nullptr;
}

// It is born free: whoever takes it first, its creator or not, makes the mapping.
bool CSharedMemory::CreateMutex(SECURITY_ATTRIBUTES* security, std::string_view area_name) {
  mutex_.reset(CreateMutexA(security, FALSE, MutexName(area_name).c_str()));
  return mutex_ != nullptr;
}

bool CSharedMemory::Attach(std::string_view area_name, uint32_t size) {
  if (Data() != nullptr) return false;
  if (mutex_) {
    const bool per_session = IsNt6OrLater();
    if (OpenMapping(per_session, area_name, size)) return false;
    SharedObjectSecurity security;
    const bool created = CreateMapping(security.Attributes(), per_session, area_name, size);
    if (view_) return created;
  }
  CloseMapping();
  const CCriticalSectionLock lock(area_lock_);
  private_block_ = std::make_unique<uint8_t[]>(size);
  return true;
}

bool CSharedMemory::AttachExisting(std::string_view area_name, uint32_t size) {
  if (Data() != nullptr) return true;
  return mutex_ && OpenMapping(IsNt6OrLater(), area_name, size);
}

bool CSharedMemory::OpenMapping(bool per_session, std::string_view area_name, uint32_t size) {
  for (const uint32_t session : per_session ? ListSessions() : std::vector<uint32_t>{0}) {
    const std::string name = MappingName(per_session, session, area_name);
    mapping_.reset(OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name.c_str()));
    mapping_session_ = session;
    if (mapping_) return MapView(size);
  }
  return false;
}

// Where sessions cannot be listed, this is also how an existing mapping is found. It is mapped
// all the same, but does not count as created.
bool CSharedMemory::CreateMapping(SECURITY_ATTRIBUTES* security, bool per_session,
                                  std::string_view area_name, uint32_t size) {
  mapping_session_ = per_session ? OwnSession() : 0;
  const std::string name = MappingName(per_session, mapping_session_, area_name);
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, security, PAGE_READWRITE, 0, size, name.c_str());
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  mapping_.reset(mapping);
  return mapping_ && MapView(size) && !existed;
}

bool CSharedMemory::MapView(uint32_t size) {
  const CCriticalSectionLock lock(area_lock_);
  view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_WRITE, 0, 0, size));
  return view_ != nullptr;
}

// Newcomers cannot find a mapping whose session has ended, so those who have it must let it go.
// The mutex has a global name and stays.
bool CSharedMemory::CheckAttached() {
  if (view_ && IsNt6OrLater() && !IsSessionAlive()) CloseMapping();
  return Data() != nullptr;
}

void CSharedMemory::CloseMapping() {
  const CCriticalSectionLock lock(area_lock_);
  view_.reset();
  mapping_.reset();
  private_block_.reset();
  mapping_session_ = 0;
}

}  // namespace Zemba
