#pragma once

#include <array>
#include <string_view>

namespace Zemba {

// Opens each method of CSKFImpl and holds its name, for a debugger to see. Nothing is logged.
class CFunctionTrace {
 public:
  explicit CFunctionTrace(std::string_view method) {
    const size_t start = std::string_view("CSKFImpl::").copy(name_.data(), name_.size());
    method.copy(&name_[start], name_.size() - start - 1);
  }

 private:
  std::array<char, 108> name_{};
};

}  // namespace Zemba
