#include "tests/support/guarded.h"

#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace test {
namespace {

#ifdef _WIN32

size_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

void* Map(size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

bool Forbid(void* page, size_t size) {
  DWORD old = 0;
  return VirtualProtect(page, size, PAGE_NOACCESS, &old) != 0;
}

void Unmap(void* pages, size_t /*size*/) { VirtualFree(pages, 0, MEM_RELEASE); }

#else

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

void* Map(size_t size) {
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages != MAP_FAILED ? pages : nullptr;
}

bool Forbid(void* page, size_t size) { return mprotect(page, size, PROT_NONE) == 0; }

void Unmap(void* pages, size_t size) { munmap(pages, size); }

#endif

}  // namespace

Guarded::Guarded(const Buffer& bytes) {
  const size_t page = PageSize();
  const size_t open = (bytes.size() + page - 1) / page * page;
  size_ = open + page;
  pages_ = Map(size_);
  if (pages_ == nullptr) throw std::runtime_error("cannot map the pages");
  uint8_t* guard = static_cast<uint8_t*>(pages_) + open;
  if (!Forbid(guard, page)) {
    Unmap(pages_, size_);
    throw std::runtime_error("cannot protect the guard page");
  }
  uint8_t* start = guard - bytes.size();
  if (!bytes.empty()) std::memcpy(start, bytes.data(), bytes.size());
  data_ = start;
}

Guarded::~Guarded() { Unmap(pages_, size_); }

}  // namespace test
