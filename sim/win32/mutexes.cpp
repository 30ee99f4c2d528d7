// Critical sections, and mutexes that work across processes.
#include <signal.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "sim/win32/handles.h"
#include "sim/win32/named_memory.h"

namespace sim {
namespace {

constexpr std::string_view kKind = "mutex";

// Whether a lock serves threads of one process or all processes of the run.
enum class Reach { kProcess, kRun };

void InitialiseRecursive(pthread_mutex_t* mutex, Reach reach) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  // These mutexes lie in memory that several processes map. Robust means that the next to lock
  // learns of an owner that died, where it would otherwise find the mutex locked for ever.
  if (reach == Reach::kRun) {
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  }
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

// Lives in the named memory itself. The creator constructs it there and the others use it as they
// find it, so it must hold no pointer into one process. The fields are atomic because threads that
// do not own the mutex read owner_.
class MutexState {
 public:
  MutexState() { InitialiseRecursive(&mutex_, Reach::kRun); }

  DWORD TryAcquire() {
    const int rc = pthread_mutex_trylock(&mutex_);
    if (rc != 0 && rc != EOWNERDEAD) return WAIT_TIMEOUT;
    if (rc == EOWNERDEAD) {
      // The lock is already ours here. Unlocking without this call would make the mutex unusable
      // for good. The depth is what the dead owner left: had it been 2, one Release would not
      // clear owner_.
      pthread_mutex_consistent(&mutex_);
      depth_ = 0;
    }
    ++depth_;
    owner_ = gettid();
    return rc == 0 ? WAIT_OBJECT_0 : WAIT_ABANDONED;
  }

  bool Release() {
    // Keeps a thread that is not the owner from changing the depth.
    if (owner_ != gettid()) return false;
    // Must come before the unlock, after which the next owner may already have written its own id.
    if (--depth_ == 0) owner_ = 0;
    return pthread_mutex_unlock(&mutex_) == 0;
  }

  bool IsOwnedInThisProcess() const {
    const pid_t owner = owner_;
    // Signal 0 is not delivered; the call only tells whether this process has a thread with that
    // id.
    return owner != 0 && tgkill(getpid(), owner, 0) == 0;
  }

 private:
  pthread_mutex_t mutex_;
  std::atomic<pid_t> owner_ = 0;
  std::atomic<uint32_t> depth_ = 0;
};

class Mutex : public Waitable {
 public:
  explicit Mutex(std::shared_ptr<NamedMemory> memory) : memory_(std::move(memory)) {}

  // An owned robust mutex is a link in a list of its thread, which must not lead into a hole.
  ~Mutex() override {
    // A count of 1 means that no other handle in this process shares the memory, so its pages
    // would now be unmapped.
    if (memory_.use_count() == 1 && State().IsOwnedInThisProcess()) {
      memory_->pages->keep_mapped = true;
    }
  }

  DWORD TryAcquire() override { return State().TryAcquire(); }
  MutexState& State() const { return *static_cast<MutexState*>(memory_->pages->data); }

 private:
  std::shared_ptr<NamedMemory> memory_;
};

HANDLE NewMutexHandle(std::shared_ptr<NamedMemory> memory) {
  return memory ? NewHandle(std::make_shared<Mutex>(std::move(memory))) : nullptr;
}

}  // namespace
}  // namespace sim

using namespace sim;

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  InitialiseRecursive(&section->mutex, Reach::kProcess);
}

void EnterCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_lock(&section->mutex); }

void LeaveCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_unlock(&section->mutex); }

void DeleteCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_destroy(&section->mutex); }

HANDLE CreateMutexA(SECURITY_ATTRIBUTES*, BOOL owned, const char* name) {
  // The function runs only for new memory, and for a named mutex while the names are still locked,
  // so no other process can open it half built or take it before the creator.
  return NewMutexHandle(CreateMemory(kKind, name, sizeof(MutexState), [owned](void* data) {
    auto* const state = new (data) MutexState;
    if (owned) state->TryAcquire();
  }));
}

HANDLE OpenMutexA(DWORD, BOOL, const char* name) { return NewMutexHandle(OpenMemory(kKind, name)); }

BOOL ReleaseMutex(HANDLE handle) {
  const auto mutex = Find<Mutex>(handle);
  // Release must be called by the thread that acquired the mutex, once for each time it did so.
  if (!mutex) return FALSE;
  return mutex->State().Release() ? TRUE : Fail(ERROR_NOT_OWNER);
}
