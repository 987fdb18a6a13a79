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

// One U+FFFD per maximal subpart of an ill-formed sequence, as a browser's
// UTF-8 decoder gives it; the byte that breaks a sequence starts the next one.
TEST(TextUtil, LossyDecodingReplacesMaximalSubparts) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string R = "\uFFFD";
  const Case cases[] = {
      {"", ""},
      {"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
      {"\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},            // BOM kept
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                    // U+FFFD itself is valid
      {"\xF0\x9F\x98", R},                                 // cut 4-byte sequence
      {"\xF0\x9F\x98" "a", R + "a"},
      {"\xE2\x82" "a", R + "a"},
      {"\xE2\x82\xE2\x82\xAC", R + "\xE2\x82\xAC"},       // the breaking lead byte starts anew
      {"\xF0\x80\x80", R + R + R},                         // F0 80 is no valid prefix
      {"\xE0\x80\xAF", R + R + R},                         // overlong
      {"\xC0\xAF", R + R},
      {"\xED\xA0\x80", R + R + R},                         // surrogate
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},                    // U+D7FF, last before them
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},            // U+10FFFF
      {"\xF4\x90\x80\x80", R + R + R + R},                  // beyond U+10FFFF
      {"\xF5\x80", R + R},
      {"\x80\xBF", R + R},                                  // lone continuation bytes
      {"a\xC3", "a" + R},                                   // cut at the end
      {"\xF1\x80\x80" "\xC3\xA9", R + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    const std::string got = text::to_valid_utf8(c.in);
    EXPECT_EQ(got, c.out) << ::testing::PrintToString(c.in);
    EXPECT_TRUE(text::is_valid_utf8(got));
    EXPECT_EQ(text::into_valid_utf8(c.in), c.out) << ::testing::PrintToString(c.in);
    // The repaired length, known before the repair, and the repair made in
    // exactly that much memory.
    const std::size_t size = text::valid_utf8_size(c.in);
    EXPECT_EQ(size, c.out.size()) << ::testing::PrintToString(c.in);
    EXPECT_EQ(text::to_valid_utf8_sized(c.in, size), c.out) << ::testing::PrintToString(c.in);
  }
  // A long body of bytes that are never valid: three times its size, in a
  // text that holds no more.
  const std::string ff(100000, '\xFF');
  ASSERT_EQ(text::valid_utf8_size(ff), 300000u);
  const std::string repaired = text::to_valid_utf8_sized(ff, 300000);
  EXPECT_EQ(repaired.capacity(), 300000u);
  EXPECT_EQ(repaired, text::to_valid_utf8(ff));
  // A valid text taken over keeps its memory: nothing is copied.
  std::string valid(4096, 'a');
  valid += "\xC3\xA9";
  const char* const data = valid.data();
  const std::string kept = text::into_valid_utf8(std::move(valid));
  EXPECT_EQ(kept.data(), data);
  EXPECT_EQ(kept.size(), 4098u);
}

// What a person is shown: no control that a terminal would act on.
TEST(TextUtil, DisplayFormReplacesControls) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string R = "\uFFFD";
  const Case cases[] = {
      {"", ""},
      {"Accueil \u2014 \u00e9t\u00e9\tcol\nligne \u2192 \U0001F600 \uFFFD", "Accueil \u2014 \u00e9t\u00e9\tcol\nligne \u2192 \U0001F600 \uFFFD"},
      // A page title that would retitle the window and turn the text red.
      {"T\x1b]0;PWNED\x07\x1b[31mRED", "T" + R + "]0;PWNED" + R + R + "[31mRED"},
      {std::string("a\0b", 3), "a" + R + "b"},
      {"\r\x0b\x0c\x1f", R + R + R + R},
      {"\x7f", "\x7f"},                                  // DEL is neither C0 nor C1
      {"\u0080x\u009b" "2J\u009f\u00a0", R + "x" + R + "2J" + R + "\u00a0"},
      {"\u0085", R},                                      // NEL, a C1 control
      {"a\xff\xc2", "a" + R + R},                        // invalid bytes
      {"\xc2\x9b", R},                                   // a C1 control in valid UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(text::for_display(c.in), c.out) << ::testing::PrintToString(c.in);
}

TEST(TextUtil, DebugQuotedLiteral) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"a \"q\" \\ b", "\"a \\\"q\\\" \\\\ b\""},
      {"l1\nl2\r\tz", "\"l1\\nl2\\r\\tz\""},
      {std::string("\0\x01\x1b\x7f", 4), "\"\\0\\u{1}\\u{1b}\\u{7f}\""},
      {"\u00e9\u2014\u009b", "\"\u00e9\u2014\u009b\""},  // non-ASCII as it is
  };
  for (const auto& [in, out] : cases) {
    std::string got = "<";
    text::append_debug_quoted(got, in);
    EXPECT_EQ(got, "<" + out) << ::testing::PrintToString(in);
  }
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
