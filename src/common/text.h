// Text in fixed fields, and multi-strings: names that each end with a zero byte, then one more.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Zemba {

// The text of a field up to its first zero byte, or all of it.
std::string_view FieldText(std::span<const char> field);

// Puts as much of `text` as fits into the field, and `filler` behind it.
void FillField(std::span<char> field, std::string_view text, char filler = '\0');

// Turns trailing spaces into zero bytes. Returns the length that remains.
size_t TrimTrailingSpaces(std::span<char> field);

// Turns everything from the first zero byte on into spaces. Returns where that was.
size_t PadWithSpaces(std::span<char> field);

std::string StrLower(std::string_view text);

// The names of a multi-string. A name whose end lies outside `list` is left out.
std::vector<std::string> SplitMultiString(std::span<const char> list);

// The multi-string of `names`. An empty name would end the list early, and is left out.
std::string JoinMultiString(std::span<const std::string> names);

}  // namespace Zemba
