#pragma once

#include <atomic>
#include <memory>

#include "common/critical_section.h"

namespace Zemba {

// A global that is built at its first use, by one thread, and destroyed with the other globals. A
// function-local static would go earlier, and so before a host's own clean-up has done with us.
template <typename T>
class Lazy {
 public:
  template <typename Make>
  const std::shared_ptr<const T>& Get(Make make) {
    if (!built_) {
      const CCriticalSectionLock lock(lock_);
      if (!built_) value_ = make();
      built_ = true;
    }
    return value_;
  }

  const std::shared_ptr<const T>& Get() {
    return Get([] { return std::make_shared<const T>(); });
  }

 private:
  CCriticalSection lock_;
  std::atomic<bool> built_ = false;
  std::shared_ptr<const T> value_;
};

}  // namespace Zemba
