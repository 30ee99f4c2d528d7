/*
 * Checks how the buffer grows and how text is fitted into fixed fields and lists of strings,
 * mostly at the edges of their sizes.
 */
#include <gtest/gtest.h>

#include "common/buffer.h"
#include "common/text.h"
#include "tests/support/hex.h"

namespace test {
namespace {

using namespace Zemba;
using namespace std::string_literals;
using Names = std::vector<std::string>;

TEST(Buffer, GrowsByDoublingAndKeepsZerosBehindItsContents) {
  EXPECT_EQ(UTL::CBuffer(nullptr, 0).Capacity(), 2U);
  EXPECT_EQ(UTL::CBuffer(nullptr, 8).Length(), 0U);

  UTL::CBuffer buffer(Pattern(8).data(), 8);
  // The rows share one buffer, so their order counts: 11 is beyond 10 and doubles it to 20, 30
  // doubles that to 40, and 1 shrinks nothing.
  for (const auto& [length, capacity] : {std::pair{8U, 10U}, {11, 20}, {30, 40}, {1, 40}}) {
    ASSERT_TRUE(buffer.Grow(length));
    ASSERT_EQ(buffer.Capacity(), capacity);
    EXPECT_EQ(ToBuffer({buffer.Data(), capacity}), Join(Pattern(8), Buffer(capacity - 8)));
    EXPECT_EQ(buffer.Length(), 8U);
  }
}

TEST(Buffer, LengthThatWouldWrapAroundLeavesItEmpty) {
  UTL::CBuffer buffer(Pattern(8).data(), 8);
  // A failed Grow gives up the old contents too.
  EXPECT_FALSE(buffer.Grow(0xFFFFFFFF));
  EXPECT_EQ(buffer.Length(), 0U);
  EXPECT_EQ(buffer.Capacity(), 0U);
}

TEST(Text, FieldsNeedNoTerminator) {
  std::string field(4, 'x');
  FillField(field, "abcdef");
  EXPECT_EQ(FieldText(field), "abcd");
  EXPECT_EQ(PadWithSpaces(field), 4U);
  FillField(field, "ab");
  // The s suffix keeps the zeros in the comparison.
  EXPECT_EQ(field, "ab\0\0"s);
  EXPECT_EQ(FieldText(field), "ab");
}

TEST(Text, SpacesAndZerosTradePlacesOnlyAtTheEnd) {
  // The text ends at the first zero, so the c behind it becomes a space as well.
  std::string field = "a b\0c"s;
  EXPECT_EQ(PadWithSpaces(field), 3U);
  EXPECT_EQ(field, "a b  ");
  EXPECT_EQ(TrimTrailingSpaces(field), 3U);
  EXPECT_EQ(field, "a b\0\0"s);

  field = "  ";
  EXPECT_EQ(TrimTrailingSpaces(field), 0U);
  EXPECT_EQ(StrLower("\\\\?\\HID#Vid_0A"), "\\\\?\\hid#vid_0a");
}

TEST(Text, MultiStringEndsAtItsFirstEmptyNameOrWithItsBuffer) {
  // The last row has no zero after bc, and the unfinished name is dropped.
  const std::pair<std::string, Names> rows[] = {
      {"", {}},          {"\0a\0"s, {}}, {"a\0bc\0\0d\0"s, {"a", "bc"}}, {"a\0bc\0"s, {"a", "bc"}},
      {"a\0bc"s, {"a"}},
  };
  for (const auto& [list, names] : rows) EXPECT_EQ(SplitMultiString(list), names);

  // An empty name would end the list early, so joining leaves it out.
  EXPECT_EQ(JoinMultiString(Names{"a", "", "bc"}), "a\0bc\0\0"s);
  EXPECT_EQ(JoinMultiString({}), "\0"s);
}

}  // namespace
}  // namespace test
