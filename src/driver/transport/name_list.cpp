#include "driver/transport/name_list.h"

#include <windows.h>

#include "common/text.h"

namespace Zemba {

uint32_t WriteNameList(std::span<char> list, const std::vector<std::string>& names) {
  if (list.empty()) return 0;
  size_t end = 0;
  for (const std::string& name : names) {
    const size_t size = name.size() + 1;
    if (size >= list.size() - end) continue;
    FillField(list.subspan(end, size), name);
    end += size;
  }
  list[end] = '\0';
  return static_cast<uint32_t>(end + 1);
}

size_t MultiStringLength(std::span<const char> list) {
  size_t length = 0;
  for (const std::string& name : SplitMultiString(list)) length += name.size() + 1;
  return length;
}

int32_t FindInMultiString(std::span<const char> list, const char* name) {
  size_t offset = 0;
  for (const std::string& listed : SplitMultiString(list)) {
    if (lstrcmpiA(listed.c_str(), name) == 0) return static_cast<int32_t>(offset);
    offset += listed.size() + 1;
  }
  return -1;
}

}  // namespace Zemba
