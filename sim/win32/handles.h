// The objects behind handles.
#pragma once

#include <windows.h>

#include <memory>

namespace sim {

class Object {
 public:
  Object() = default;
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
};

class Waitable : public Object {
 public:
  // WAIT_OBJECT_0, WAIT_ABANDONED or WAIT_TIMEOUT, without waiting.
  virtual DWORD TryAcquire() = 0;
};

// Sets the last error, and returns what the call answers when it fails.
template <typename Result = BOOL>
Result Fail(DWORD error, Result result = {}) {
  SetLastError(error);
  return result;
}

// A value is never handed out twice, so the use of a closed handle always shows. Null for null.
HANDLE NewHandle(std::shared_ptr<Object> object);

std::shared_ptr<Object> FindObject(HANDLE handle);

// Null, with ERROR_INVALID_HANDLE, unless the handle is open and of this kind.
template <typename Kind>
std::shared_ptr<Kind> Find(HANDLE handle) {
  std::shared_ptr<Kind> object = std::dynamic_pointer_cast<Kind>(FindObject(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace sim
