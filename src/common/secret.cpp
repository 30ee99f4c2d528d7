#include "common/secret.h"

#include <cstring>

namespace Zemba {

void* SecureZero(void* buffer, size_t size) {
  // The compiler cannot know what a volatile pointer will call, so it cannot drop the call.
  static void* (*const volatile fill)(void*, int, size_t) = std::memset;
  if (size != 0) fill(buffer, 0, size);
  return buffer;
}

}  // namespace Zemba
