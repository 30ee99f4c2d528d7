#pragma once

#include <windows.h>

namespace Zemba {

// A lock within the process. The thread that holds it may take it again.
class CCriticalSection {
 public:
  CCriticalSection() { InitializeCriticalSection(&section_); }
  ~CCriticalSection() { DeleteCriticalSection(&section_); }
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

 private:
  friend class CCriticalSectionLock;
  CRITICAL_SECTION section_;
};

class CCriticalSectionLock {
 public:
  explicit CCriticalSectionLock(CCriticalSection& lock) : section_(&lock.section_) {
    EnterCriticalSection(section_);
  }
  ~CCriticalSectionLock() { LeaveCriticalSection(section_); }
  CCriticalSectionLock(const CCriticalSectionLock&) = delete;
  CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

 private:
  CRITICAL_SECTION* section_;
};

}  // namespace Zemba
