#pragma once

#include <windows.h>

namespace Zemba {

// The security of every named object that the library creates: the processes of all users, in all
// sessions and at low integrity too, may use it, but only administrators may change who may.
class SharedObjectSecurity {
 public:
  SharedObjectSecurity();
  ~SharedObjectSecurity();
  SharedObjectSecurity(const SharedObjectSecurity&) = delete;
  SharedObjectSecurity& operator=(const SharedObjectSecurity&) = delete;

  // If the descriptor could not be built, these give the object its creator's default.
  SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

 private:
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace Zemba
