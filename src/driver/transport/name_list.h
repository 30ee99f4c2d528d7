// Lists of device names, as multi-strings in a buffer of fixed size.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Zemba {

// Leaves out, whole, each name for which there is no room. Returns the bytes written.
uint32_t WriteNameList(std::span<char> list, const std::vector<std::string>& names);

// The bytes before the final zero byte.
size_t MultiStringLength(std::span<const char> list);

// The offset of the first name that equals `name` but for letter case, or -1.
int32_t FindInMultiString(std::span<const char> list, const char* name);

}  // namespace Zemba
