#pragma once

#include <memory>

namespace Zemba {

template <auto Release>
struct Releaser {
  template <typename T>
  void operator()(T* resource) const {
    Release(resource);
  }
};

// An owner for what a C library hands out, and takes back with `Release`.
template <typename T, auto Release>
using Owned = std::unique_ptr<T, Releaser<Release>>;

}  // namespace Zemba
