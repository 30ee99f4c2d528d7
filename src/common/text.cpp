#include "common/text.h"

#include <windows.h>

#include <algorithm>

namespace Zemba {

std::string_view FieldText(std::span<const char> field) {
  const std::string_view all(field.data(), field.size());
  return all.substr(0, all.find('\0'));
}

void FillField(std::span<char> field, std::string_view text, char filler) {
  std::ranges::fill(field.subspan(text.copy(field.data(), field.size())), filler);
}

size_t TrimTrailingSpaces(std::span<char> field) {
  size_t length = field.size();
  while (length > 0 && field[length - 1] == ' ') field[--length] = '\0';
  return length;
}

size_t PadWithSpaces(std::span<char> field) {
  const size_t length = FieldText(field).size();
  std::ranges::fill(field.subspan(length), ' ');
  return length;
}

std::string StrLower(std::string_view text) {
  std::string lower(text);
  CharLowerA(lower.data());
  return lower;
}

std::vector<std::string> SplitMultiString(std::span<const char> list) {
  std::vector<std::string> names;
  for (;;) {
    const std::string_view name = FieldText(list);
    if (name.empty() || name.size() == list.size()) return names;
    names.emplace_back(name);
    list = list.subspan(name.size() + 1);
  }
}

std::string JoinMultiString(std::span<const std::string> names) {
  std::string list;
  for (const std::string& name : names) {
    if (!name.empty()) list.append(name).push_back('\0');
  }
  list.push_back('\0');
  return list;
}

}  // namespace Zemba
