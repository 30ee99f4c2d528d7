// Events, with and without a name.
#include <windows.h>

#include <atomic>
#include <new>

#include "sim/win32/handles.h"
#include "sim/win32/named_memory.h"

namespace sim {
namespace {

constexpr std::string_view kKind = "event";

struct EventState {
  bool manual_reset;
  std::atomic<bool> set;
};

class Event : public Waitable {
 public:
  explicit Event(std::shared_ptr<EventState> state) : state_(std::move(state)) {}

  DWORD TryAcquire() override {
    const bool set = state_->manual_reset ? state_->set.load() : state_->set.exchange(false);
    return set ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }

  void Store(bool set) { state_->set = set; }

 private:
  std::shared_ptr<EventState> state_;
};

HANDLE NewEventHandle(const std::shared_ptr<NamedMemory>& memory) {
  if (!memory) return nullptr;
  const std::shared_ptr<EventState> state(memory, static_cast<EventState*>(memory->pages->data));
  return NewHandle(std::make_shared<Event>(state));
}

BOOL Store(HANDLE handle, bool set) {
  const auto event = Find<Event>(handle);
  if (event) event->Store(set);
  return event != nullptr;
}

}  // namespace
}  // namespace sim

using namespace sim;

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manual_reset, BOOL set, const char* name) {
  const auto initialise = [=](void* data) { new (data) EventState{manual_reset != 0, set != 0}; };
  if (name != nullptr) {
    return NewEventHandle(CreateMemory(kKind, name, sizeof(EventState), initialise));
  }
  // Every HID exchange makes two of these, so they do without pages of their own.
  const auto state = std::make_shared<EventState>();
  initialise(state.get());
  SetLastError(ERROR_SUCCESS);
  return NewHandle(std::make_shared<Event>(state));
}

HANDLE OpenEventA(DWORD, BOOL, const char* name) { return NewEventHandle(OpenMemory(kKind, name)); }

BOOL SetEvent(HANDLE handle) { return Store(handle, true); }

BOOL ResetEvent(HANDLE handle) { return Store(handle, false); }
