/*
 * Checks the window's text and display helpers: capitals, shortened notices, mission excerpts, and
 * the gauge and tones that show a score or status. Each test runs its helper over a small table,
 * comparing exact results or, for shortened text, the bounds the result must keep. The tests share
 * no state and need no order. A failed check prints its row's name or input and the loop goes on,
 * so one run shows every bad row.
 */
#include <gtest/gtest.h>

#include "native_ui/text_helpers.hpp"
#include "records/text.hpp"

namespace vx::native_ui {
namespace {

TEST(UpperCase, FullUnicode) {
  // Upper-casing may change the byte length either way, so it cannot work in place: ŉ takes two
  // bytes and becomes three, while the ﬁ ligature with its n takes four and becomes FIN in three.
  const std::pair<const char*, const char*> cases[] = {
      {"Sites", "SITES"},
      {"Audit\u00e9s", "AUDIT\u00c9S"},
      {"\u00e0 traiter", "\u00c0 TRAITER"},
      {"verified", "VERIFIED"},
      {"unverifiable", "UNVERIFIABLE"},
      {"stra\u00dfe", "STRASSE"},          // ß grows to two letters
      {"\ufb01n", "FIN"},                  // the ﬁ ligature
      {"\u0149", "\u02bcN"},               // ŉ
      {"istanbul", "ISTANBUL"},            // no Turkish dotted I
      {"\u03ac\u03bb\u03c6\u03b1", "\u0386\u039b\u03a6\u0391"},
      {"", ""},
      {"d\xff", "D\ufffd"},                // invalid byte: replacement character
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(upper_case(in), out) << in;
}

// Long notices keep their start and their end, cut between characters.
TEST(CutMiddle, KeepsStartAndEndAtCharacterBoundaries) {
  const std::string long_name(20000, 'n');
  const std::string accents = [] {
    std::string s;
    for (int i = 0; i < 400; ++i) s += "\u00e9\u20ac\U0001F600";  // 2, 3 and 4 bytes
    return s;
  }();
  struct Case {
    const char* name;
    std::string text;
    std::size_t max;
    std::string starts, ends;  // of the result; empty: the text unchanged
  };
  // For abcdefg with a limit of 6, the ellipsis takes three bytes and leaves three: two go to the
  // start and one to the end, giving ab…g.
  const Case cases[] = {
      {"short", "Court.", 10, "", ""},
      {"exactly the limit", "abcdef", 6, "", ""},
      {"one byte over", "abcdefg", 6, "ab", "\u2026g"},
      {"long name in a notice", long_name + " enregistr\u00e9", 480, "nnnn", "nnnn enregistr\u00e9"},
      {"multi-byte letters", accents, 100, "\u00e9\u20ac", "\U0001F600"},
      {"multi-byte letters, tight", accents, 7, "", ""},
  };
  for (const Case& c : cases) {
    const std::string out = cut_middle(c.text, c.max);
    EXPECT_TRUE(text::is_valid_utf8(out)) << c.name;
    EXPECT_LE(out.size(), std::max<std::size_t>(c.max, 3)) << c.name;
    if (c.text.size() <= c.max) {
      EXPECT_EQ(out, c.text) << c.name;
      continue;
    }
    EXPECT_NE(out.find("\u2026"), std::string::npos) << c.name;
    EXPECT_TRUE(out.starts_with(c.starts)) << c.name << ": " << out;
    EXPECT_TRUE(out.ends_with(c.ends) || c.ends.empty()) << c.name << ": " << out;
    // A character has at most four bytes, so moving a cut off its middle gives up at most three
    // bytes a side, 6 in all. The subtraction is unsigned: a row that gets cut needs a limit of at
    // least 6.
    EXPECT_GE(out.size(), c.max - 6) << c.name << ": the budget is used, less a cut character";
  }
}

// Lines after the first Constat heading are trimmed and gathered, without blank lines or lines
// starting with #, until six are held or another "## " heading comes. If nothing was gathered, the
// body's first four lines are returned untrimmed instead.
TEST(MissionExcerpt, Cases) {
  struct Case {
    const char* name;
    const char* body;
    const char* excerpt;
  };
  const Case cases[] = {
      {"six of eight lines, trimmed, up to the next heading",
       "# Titre\n\n## Constat\n  un  \ndeux\ntrois\nquatre\ncinq\nsix\nsept\nhuit\n## Correctif\nfaire",
       "un\ndeux\ntrois\nquatre\ncinq\nsix"},
      {"stops at the next heading",
       "## Constat\nun\n## Correctif\ndeux", "un"},
      {"blank and ### lines only: first four lines",
       "# T\n## Constat\n\n   \n### sous-titre\n## Suite\nx", "# T\n## Constat\n\n   "},
      {"a second Constat line is skipped, not an end",
       "## Constat\nun\n## Constat bis\ndeux\n## Fin\ntrois", "un\ndeux"},
      {"##x neither starts nor ends",
       "##Constat\nintro\n## Constat\n##x\nun\n## Fin", "un"},
      {"##x before any Constat does not start taking",
       "##Constat\na\nb", "##Constat\na\nb"},
      {"carriage returns before line feeds go",
       "## Constat\r\n un \r\ndeux\r\n", "un\ndeux"},
      {"a final line feed makes no empty line", "a\nb\n", "a\nb"},
      {"more than four lines without Constat", "1\n2\n3\n4\n5", "1\n2\n3\n4"},
      {"empty text", "", ""},
      {"Constat at the very end", "intro\n## Constat", "intro\n## Constat"},
      {"unicode white space is trimmed", "## Constat\n\u00a0\u2003texte\u3000\n", "texte"},
      {"a lone carriage return stays", "## Constat\nun\rdeux", "un\rdeux"},
      {"heading inside taking needs the untrimmed start", "## Constat\n ## pas un titre\nun",
       "un"},
  };
  for (const Case& c : cases) EXPECT_EQ(mission_excerpt(c.body), c.excerpt) << c.name;
}

TEST(Gauge, SegmentsAndTones) {
  struct Case {
    std::int32_t score;
    int segments;
    Tone tone;
  };
  // Segments are score * 48 / 100 rounded down, with the score held to 0..100: 59 gives 28.32, so
  // 28. Scores 59 and 60 both fill 28 segments but differ in tone, so the tone has to come from
  // the score. The INT32 rows would overflow a 32-bit product taken before clamping.
  const Case cases[] = {
      {-5, 0, Tone::Bad},   {0, 0, Tone::Bad},     {1, 0, Tone::Bad},     {2, 0, Tone::Bad},
      {3, 1, Tone::Bad},    {25, 12, Tone::Bad},   {50, 24, Tone::Bad},   {59, 28, Tone::Bad},
      {60, 28, Tone::Warn}, {75, 36, Tone::Warn},  {79, 37, Tone::Warn},  {80, 38, Tone::Good},
      {99, 47, Tone::Good}, {100, 48, Tone::Good}, {150, 48, Tone::Good},
      {INT32_MIN, 0, Tone::Bad}, {INT32_MAX, 48, Tone::Good},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gauge_segments(c.score), c.segments) << c.score;
    EXPECT_EQ(score_tone(c.score), c.tone) << c.score;
  }
}

TEST(Tones, MissionStatusesAndSituations) {
  EXPECT_EQ(mission_status_tone("verified"), Tone::Good);
  EXPECT_EQ(mission_status_tone("open"), Tone::Warn);
  // Matching is exact, including case and trailing blanks; what is not recognised falls to Bad
  // here, but to Violet for situations.
  for (const char* s : {"unverifiable", "deleted", "Open", "OPEN", "open ", ""}) {
    EXPECT_EQ(mission_status_tone(s), Tone::Bad) << s;
  }
  EXPECT_EQ(situation_tone("consistency"), Tone::Warn);
  EXPECT_EQ(situation_tone("sitechanged"), Tone::Warn);
  EXPECT_EQ(situation_tone("ok"), Tone::Good);
  for (const char* s : {"methodchanged", "incomparable", "OK", ""}) EXPECT_EQ(situation_tone(s), Tone::Violet) << s;
}

}  // namespace
}  // namespace vx::native_ui
