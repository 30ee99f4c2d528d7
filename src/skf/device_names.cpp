#include "skf/device_names.h"

#include <cstdlib>

#include "skf/host_buffers.h"

namespace Zemba {
namespace {

constexpr size_t kMaxNameLength = 549;
constexpr size_t kMaxWordLength = 127;
constexpr char kBlanks[] = " \t\n\v\f\r";

// Moves past the next word, and returns its length.
size_t SkipWord(const char*& text) {
  text += std::strspn(text, kBlanks);
  const size_t length = std::strcspn(text, kBlanks);
  text += length;
  return length;
}

}  // namespace

std::string DeviceName(uint32_t id) { return "Quorvane Token " + std::to_string(id); }

ULONG ParseDeviceName(const char* name, uint32_t* id) {
  if (!HostText(name, kMaxNameLength)) return SAR_INVALIDPARAMERR;
  for (int word = 0; word < 2; ++word) {
    if (SkipWord(name) > kMaxWordLength) return SAR_INVALIDPARAMERR;
  }
  const long long number = std::strtoll(name, nullptr, 10);
  if (number < 0 || number >= kDeviceNameCount) return SAR_FAIL;
  *id = static_cast<uint32_t>(number);
  return SAR_OK;
}

}  // namespace Zemba
