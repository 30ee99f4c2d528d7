// Under zemba-sim a name is a file in the folder of the run, and a claim is a shared lock on it.
// The kernel drops the locks of a process however it ends, so a file that nobody has locked is
// what remains of an object that is gone.
#include "sim/win32/named_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "sim/link/environment.h"
#include "sim/link/lasting.h"
#include "sim/win32/handles.h"

namespace sim {
namespace {

struct NameTable {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<NamedMemory>> names;
};

SIM_LASTING NameTable table;

std::shared_ptr<NamedMemory> Map(size_t size, int flags, int fd, Descriptor claim) {
  void* const data = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, fd, 0);
  if (data == MAP_FAILED) return nullptr;
  auto memory = std::make_shared<NamedMemory>();
  memory->pages = std::make_shared<Pages>(data, size);
  memory->claim = std::move(claim);
  return memory;
}

// The names of this process and of the run, which nobody else can change meanwhile.
class LockedNames {
 public:
  LockedNames() {
    const char* const run = std::getenv(kRunVariable);
    if (run == nullptr) return;
    folder_ = Descriptor(open(run, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (folder_ && flock(folder_.Get(), LOCK_EX) != 0 && errno == EINTR) continue;
  }
  // Closing would not unlock if another thread has forked in the meantime.
  ~LockedNames() {
    if (folder_) flock(folder_.Get(), LOCK_UN);
  }

  std::shared_ptr<NamedMemory> Open(const std::string& file) {
    std::erase_if(table.names, [](const auto& entry) { return entry.second.expired(); });
    if (auto memory = table.names[file].lock()) return memory;
    Descriptor claim = OpenFile(file, 0);
    if (!claim) return nullptr;
    if (flock(claim.Get(), LOCK_EX | LOCK_NB) == 0) {
      unlinkat(folder_.Get(), file.c_str(), 0);
      return nullptr;
    }
    return Remember(file, MapFile(file, std::move(claim)));
  }

  std::shared_ptr<NamedMemory> Create(const std::string& file, size_t size) {
    if (!folder_) return Remember(file, MapPrivate(size));
    Descriptor claim = OpenFile(file, O_CREAT | O_EXCL);
    if (!claim || ftruncate(claim.Get(), static_cast<off_t>(size)) != 0) return nullptr;
    return Remember(file, MapFile(file, std::move(claim)));
  }

  static std::shared_ptr<NamedMemory> MapPrivate(size_t size) {
    return Map(size, MAP_PRIVATE | MAP_ANONYMOUS, -1, {});
  }

 private:
  Descriptor OpenFile(const std::string& file, int flags) const {
    if (!folder_) return {};
    return Descriptor(
        openat(folder_.Get(), file.c_str(), O_RDWR | O_CLOEXEC | flags, S_IRUSR | S_IWUSR));
  }

  // The file is opened once more, since a mapping keeps the locks of its descriptor alive.
  std::shared_ptr<NamedMemory> MapFile(const std::string& file, Descriptor claim) const {
    const Descriptor contents = OpenFile(file, 0);
    struct stat status {};
    if (!contents || fstat(contents.Get(), &status) != 0) return nullptr;
    if (flock(claim.Get(), LOCK_SH | LOCK_NB) != 0) return nullptr;
    return Map(static_cast<size_t>(status.st_size), MAP_SHARED, contents.Get(), std::move(claim));
  }

  static std::shared_ptr<NamedMemory> Remember(const std::string& file,
                                               std::shared_ptr<NamedMemory> memory) {
    table.names[file] = memory;
    return memory;
  }

  std::lock_guard<std::mutex> lock_{table.mutex};
  Descriptor folder_;
};

std::string FileName(std::string_view kind, const char* name) {
  std::string file = std::string(kind) + "." + name;
  std::ranges::replace(file, '/', '|');
  return file;
}

std::shared_ptr<NamedMemory> Initialised(std::shared_ptr<NamedMemory> memory,
                                         const std::function<void(void*)>& initialise) {
  if (memory) initialise(memory->pages->data);
  SetLastError(memory ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY);
  return memory;
}

}  // namespace

Pages::~Pages() {
  if (!keep_mapped) munmap(data, size);
}

std::shared_ptr<NamedMemory> OpenMemory(std::string_view kind, const char* name) {
  std::shared_ptr<NamedMemory> memory = LockedNames().Open(FileName(kind, name));
  if (!memory) SetLastError(ERROR_FILE_NOT_FOUND);
  return memory;
}

std::shared_ptr<NamedMemory> CreateMemory(std::string_view kind, const char* name, size_t size,
                                          const std::function<void(void*)>& initialise) {
  if (name == nullptr) return Initialised(LockedNames::MapPrivate(size), initialise);
  const std::string file = FileName(kind, name);
  LockedNames names;
  if (std::shared_ptr<NamedMemory> memory = names.Open(file)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return memory;
  }
  return Initialised(names.Create(file, size), initialise);
}

}  // namespace sim
