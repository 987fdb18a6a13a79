#include <gtest/gtest.h>

#include "records/clock.hpp"
#include "records/numeric.hpp"
#include "records/text.hpp"

namespace vx {
namespace {

TEST(TextUtil, CharCountAndCut) {
  EXPECT_EQ(text::char_count(""), 0u);
  EXPECT_EQ(text::char_count("été — ok"), 8u);
  EXPECT_EQ(text::cut_chars("été — ok", 2), "ét");
  EXPECT_EQ(text::cut_chars("abc", 10), "abc");
  EXPECT_EQ(text::cut_chars("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");
}

TEST(TextUtil, TrimAndCollapseUseUnicodeWhiteSpace) {
  // U+00A0, U+2003 and U+3000 are White_Space; U+200B (zero width space) is not.
  EXPECT_EQ(text::trim("\u00A0\t a b \u3000\n"), "a b");
  EXPECT_EQ(text::trim("\u200Bx\u200B"), "\u200Bx\u200B");
  EXPECT_EQ(text::collapse_ws("  un\u2003\u2003deux \n trois  "), "un deux trois");
  EXPECT_EQ(text::collapse_ws(" \u00A0 "), "");
  EXPECT_TRUE(text::is_blank("\u2028 \u0085"));
}

TEST(TextUtil, Utf8Validation) {
  EXPECT_TRUE(text::is_valid_utf8("é\xEF\xBF\xBD"));
  EXPECT_FALSE(text::is_valid_utf8("\xC3"));
  EXPECT_FALSE(text::is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(text::is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_EQ(text::to_valid_utf8("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(Numeric, RoundingRules) {
  EXPECT_EQ(num::round_i32(70.5), 71);
  EXPECT_EQ(num::round_i32(-70.5), -71);
  EXPECT_EQ(num::round_i32(1e300), 2147483647);
  EXPECT_EQ(num::round_i32(-1e300), -2147483647 - 1);
  EXPECT_EQ(num::round_even_i64(72.5), 72);
  EXPECT_EQ(num::round_even_i64(73.5), 74);
  EXPECT_DOUBLE_EQ(num::round_hundredths(0.345), 0.35);
}

TEST(Clock, Rfc3339WholeSeconds) {
  using namespace std::chrono;
  const sys_days day = year{2025} / March / 1;
  const auto t = day + hours{9} + minutes{5} + seconds{7} + milliseconds{812};
  EXPECT_EQ(rfc3339_utc(t), "2025-03-01T09:05:07Z");
}

}  // namespace
}  // namespace vx
