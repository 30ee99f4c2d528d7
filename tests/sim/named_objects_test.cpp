// Mutexes, events and mappings mean across the processes of a run what they mean on Windows.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <windows.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "common/win_handle.h"
#include "sim/control/control.h"
#include "sim/win32/machine.h"

namespace test {
namespace {

using Zemba::UniqueHandle;

constexpr DWORD kPatience = 30000;

// Runs `body` in a child process, which then stays as it is until it is killed.
class OtherProcess {
 public:
  explicit OtherProcess(const std::function<void()>& body) : id_(fork()) {
    if (id_ != 0) return;
    body();
    if (!testing::Test::HasFailure()) raise(SIGSTOP);
    _exit(EXIT_FAILURE);
  }
  ~OtherProcess() {
    kill(id_, SIGKILL);
    waitpid(id_, nullptr, 0);
  }

  bool Succeeds() const {
    siginfo_t info{};
    waitid(P_PID, id_, &info, WSTOPPED | WEXITED | WNOWAIT);
    return info.si_code == CLD_STOPPED;
  }

 private:
  pid_t id_;
};

DWORD WaitOnOtherThread(HANDLE object) {
  DWORD result = WAIT_FAILED;
  std::thread([&] { result = WaitForSingleObject(object, 0); }).join();
  return result;
}

HANDLE NewMapping(const char* name) {
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(int), name);
}

int* MapNumber(HANDLE mapping) {
  return static_cast<int*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(int)));
}

TEST(NamedObjects, MutexIsRecursiveAndBelongsToAThreadUntilThatEnds) {
  const UniqueHandle mutex(CreateMutexA(nullptr, TRUE, "recursive"));
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  std::thread([&] { EXPECT_FALSE(ReleaseMutex(mutex.get())); }).join();
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(WaitOnOtherThread(mutex.get()), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_FALSE(ReleaseMutex(mutex.get()));

  EXPECT_EQ(WaitOnOtherThread(mutex.get()), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(NamedObjects, MutexOfAKilledProcessIsAbandonedOnce) {
  std::optional<OtherProcess> owner;
  owner.emplace([] { WaitForSingleObject(CreateMutexA(nullptr, TRUE, "Global\\a/b"), 0); });
  ASSERT_TRUE(owner->Succeeds());
  const UniqueHandle mutex(CreateMutexA(nullptr, TRUE, "Global\\a/b"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 1), WAIT_TIMEOUT);

  const sim::ScopedMachine machine;
  machine->shorten_wait = [&](DWORD milliseconds) {  // called once the wait has begun
    owner.reset();
    return milliseconds;
  };
  EXPECT_EQ(WaitForSingleObject(mutex.get(), kPatience), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_FALSE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(NamedObjects, NameGoesWithTheLastHandleOfAnyProcess) {
  std::optional<OtherProcess> maker;
  maker.emplace([] { *MapNumber(NewMapping("area")) = 7; });
  ASSERT_TRUE(maker->Succeeds());
  UniqueHandle mapping(OpenFileMappingA(FILE_MAP_WRITE, FALSE, "area"));
  const int* const old_view = MapNumber(mapping.get());
  ASSERT_NE(old_view, nullptr);
  mapping.reset();
  EXPECT_TRUE(UniqueHandle(OpenFileMappingA(FILE_MAP_WRITE, FALSE, "area")));

  maker.reset();
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_WRITE, FALSE, "area"), nullptr);
  mapping.reset(NewMapping("area"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  const int* const new_view = MapNumber(mapping.get());
  EXPECT_EQ(*new_view, 0);
  EXPECT_EQ(*old_view, 7);
  EXPECT_TRUE(UnmapViewOfFile(old_view) && UnmapViewOfFile(new_view));
}

TEST(NamedObjects, MutexClosedByItsOwnerIsGoneAndHarmsNoOther) {
  CloseHandle(CreateMutexA(nullptr, TRUE, "closed"));
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "closed"), nullptr);
  const UniqueHandle other(CreateMutexA(nullptr, FALSE, "other"));
  EXPECT_EQ(WaitOnOtherThread(other.get()), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(other.get(), 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(other.get()));
}

TEST(NamedObjects, ProcessesAndThreadsThatCreateAtOnceExcludeEachOther) {
  constexpr int kRounds = 300;
  const UniqueHandle mapping(NewMapping("counter"));
  int* const counter = MapNumber(mapping.get());
  const auto count = [counter] {
    for (int round = 0; round < kRounds; ++round) {
      const UniqueHandle mutex(CreateMutexA(nullptr, FALSE, "guard"));
      ASSERT_EQ(WaitForSingleObject(mutex.get(), kPatience), WAIT_OBJECT_0);
      const int before = *counter;
      std::this_thread::yield();
      *counter = before + 1;
      ReleaseMutex(mutex.get());
    }
  };
  const OtherProcess first(count);
  const OtherProcess second(count);
  ASSERT_TRUE((count(), first.Succeeds() && second.Succeeds()));
  EXPECT_EQ(*counter, 3 * kRounds);

  const UniqueHandle kept(CreateMutexA(nullptr, FALSE, "guard"));
  std::thread other(count);
  count();
  other.join();
  EXPECT_EQ(*counter, 5 * kRounds);
  UnmapViewOfFile(counter);
}

TEST(NamedObjects, EventOfAnotherProcessWakesAThreadOnce) {
  const UniqueHandle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  const UniqueHandle change(CreateEventA(nullptr, FALSE, FALSE, "change"));
  const OtherProcess setter([] { SetEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, "change")); });
  HANDLE events[] = {stop.get(), change.get()};
  const auto wait = [](void* handles) -> DWORD {
    EXPECT_EQ(WaitForMultipleObjects(2, static_cast<HANDLE*>(handles), FALSE, INFINITE), 1u);
    return 0;
  };
  const UniqueHandle thread(CreateThread(nullptr, 0, wait, events, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(thread.get(), kPatience), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT);

  SetEvent(stop.get());
  EXPECT_EQ(WaitForSingleObject(stop.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(stop.get(), 0), WAIT_OBJECT_0);
}

TEST(NamedObjects, DescriptorsAndMappingsAreGivenBack) {
  const auto in_use = [] {
    std::ifstream maps("/proc/self/maps");
    auto count = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
    for (std::string line; std::getline(maps, line);) count += line.find("flat") != line.npos;
    return count;
  };
  const auto before = in_use();
  for (int round = 0; round < 100; ++round) {
    const UniqueHandle mutex(CreateMutexA(nullptr, TRUE, "flat"));
    const UniqueHandle mapping(NewMapping("flat"));
    ASSERT_TRUE(UnmapViewOfFile(MapNumber(mapping.get())) && ReleaseMutex(mutex.get()));
  }
  EXPECT_EQ(in_use(), before);
}

TEST(Control, ForkedProcessGetsItsOwnRepliesAboutTheSameTokens) {
  sim::ReplaceTokens(sim::Transport::kHid, "default", 2);
  const sim::TokenState fresh = sim::SaveToken(0);
  const auto load_and_save = [&fresh](int token) {
    sim::TokenState state = fresh;
    for (int round = 0; round < 10; ++round) {
      state.serial = std::to_string(100 * token + round);
      sim::LoadToken(token, state);
      ASSERT_EQ(sim::SaveToken(token), state);
    }
  };
  const OtherProcess child([&] { load_and_save(1); });
  load_and_save(0);
  ASSERT_TRUE(child.Succeeds());
  EXPECT_EQ(sim::SaveToken(1).serial, "109");
  EXPECT_THROW(sim::Unplug(2), std::runtime_error);
}

}  // namespace
}  // namespace test
