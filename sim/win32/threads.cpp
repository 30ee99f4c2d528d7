// Threads, and how they wait.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "sim/win32/handles.h"
#include "sim/win32/machine.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::microseconds kFirstPause{20};
constexpr std::chrono::microseconds kLongestPause{500};

class Thread : public Waitable {
 public:
  explicit Thread(pthread_t thread) : thread_(thread) {}
  ~Thread() override {
    if (!ended_) pthread_detach(thread_);
  }

  // Only a join shows that the thread has left our code, which may be unloaded next.
  DWORD TryAcquire() override {
    const std::lock_guard lock(mutex_);
    ended_ = ended_ || pthread_tryjoin_np(thread_, nullptr) == 0;
    return ended_ ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }

 private:
  std::mutex mutex_;
  pthread_t thread_;
  bool ended_ = false;
};

struct Start {
  DWORD (*routine)(void*);
  void* argument;
};

void* RunThread(void* raw_start) {
  const std::unique_ptr<Start> start(static_cast<Start*>(raw_start));
  start->routine(start->argument);
  return nullptr;
}

std::chrono::milliseconds RealTime(DWORD milliseconds) {
  const auto& shorten = ThisMachine().shorten_wait;
  return std::chrono::milliseconds(shorten ? shorten(milliseconds) : milliseconds);
}

using Waitables = std::span<const std::shared_ptr<Waitable>>;

DWORD TryAcquireAny(Waitables objects) {
  for (DWORD i = 0; i < objects.size(); ++i) {
    if (const DWORD result = objects[i]->TryAcquire(); result != WAIT_TIMEOUT) return result + i;
  }
  return WAIT_TIMEOUT;
}

// Waiters poll. They thereby leave no state in shared memory that their death could spoil.
DWORD WaitForAny(Waitables objects, DWORD milliseconds) {
  DWORD result = TryAcquireAny(objects);
  if (result != WAIT_TIMEOUT) return result;
  const Clock::time_point deadline =
      milliseconds == INFINITE ? Clock::time_point::max() : Clock::now() + RealTime(milliseconds);
  for (auto pause = kFirstPause; result == WAIT_TIMEOUT && Clock::now() < deadline;
       pause = std::min(2 * pause, kLongestPause)) {
    std::this_thread::sleep_for(pause);
    result = TryAcquireAny(objects);
  }
  return result;
}

}  // namespace
}  // namespace sim

using namespace sim;

HANDLE CreateThread(SECURITY_ATTRIBUTES*, size_t, DWORD (*routine)(void*), void* argument,
                    DWORD flags, DWORD* id) {
  if (flags != 0) return Fail<HANDLE>(ERROR_INVALID_PARAMETER);
  auto* const start = new Start{routine, argument};
  pthread_t thread;
  if (pthread_create(&thread, nullptr, RunThread, start) != 0) {
    delete start;
    return Fail<HANDLE>(ERROR_NOT_ENOUGH_MEMORY);
  }
  HANDLE handle = NewHandle(std::make_shared<Thread>(thread));
  if (id != nullptr) *id = static_cast<DWORD>(reinterpret_cast<uintptr_t>(handle));
  return handle;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  const auto object = Find<Waitable>(handle);
  return object ? WaitForAny({&object, 1}, milliseconds) : WAIT_FAILED;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL all, DWORD milliseconds) {
  if (count == 0 || all) return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  std::vector<std::shared_ptr<Waitable>> objects;
  for (HANDLE handle : std::span(handles, count)) {
    if (!objects.emplace_back(Find<Waitable>(handle))) return WAIT_FAILED;
  }
  return WaitForAny(objects, milliseconds);
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(RealTime(milliseconds)); }
