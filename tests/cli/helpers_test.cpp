// The subcommands' own formatting and small decisions, in process.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "cli/kit.hpp"
#include "cli/missions_cmd.hpp"
#include "cli/portfolio.hpp"
#include "cli/single_url.hpp"
#include "support/program.hpp"

namespace {

using namespace vx::cli;
using vx::geo_kit_invalid_url_message;
using vx::geo_kit_unreachable_message;
using vx::geo_kit_url;

TEST(QuotedText, EscapesQuotesBackslashesAndNonPrintables) {
  // The NUL row passes an explicit length of 5, because building a std::string from the bare
  // literal would stop at the NUL and test just "nul".
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", "\"\""},
      {"2.4.1", "\"2.4.1\""},
      {"dit \"oui\"", "\"dit \\\"oui\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
      {std::string("nul\0x", 5), "\"nul\\u{0}x\""},
      {"\x1b[0m", "\"\\u{1b}[0m\""},
      {"del\x7f", "\"del\\u{7f}\""},
      {"insé\u00a0cable", "\"insé\\u{a0}cable\""},          // no-break space
      {"zéro\u200blargeur", "\"zéro\\u{200b}largeur\""},    // format character
      {"ligne\u2028suite", "\"ligne\\u{2028}suite\""},      // line separator
      {"Évolution — 2.5 ✓ 日本", "\"Évolution — 2.5 ✓ 日本\""},  // printable letters and symbols stay
      {"'simple'", "\"'simple'\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_text(c.in), c.out) << c.in;
}

// Covers the one-line summary alone, then the summary followed by contradictions. Keys are printed
// bare, while values and addresses are quoted with escapes.
TEST(AuditOutcomeText, SummaryAndOneLinePerContradiction) {
  vx::AuditOutcome o;
  o.snapshot_id = 12;
  o.tech_score = 75;
  o.content_score = 40;
  o.geo_score = 33;
  o.pages = 4;
  EXPECT_EQ(audit_outcome_text(o), "snapshot 12  tech 75  contenu 40  GEO 33  4 pages  0 contradiction(s)\n");

  vx::Contradiction c;
  c.key = "korvalin.version";
  c.values = {{"2.4.1", "https://a.test/"}, {"2.5.0 \"rc\"", "https://a.test/v"}};
  // Both entries start as copies of c. The second is then given another key and no values, to show
  // that an empty list prints as [].
  o.contradictions = {c, c};
  o.contradictions[1].key = "dunmere.version";
  o.contradictions[1].values = {};
  EXPECT_EQ(audit_outcome_text(o),
            "snapshot 12  tech 75  contenu 40  GEO 33  4 pages  2 contradiction(s)\n"
            "  coh\u00e9rence korvalin.version : [(\"2.4.1\", \"https://a.test/\"), "
            "(\"2.5.0 \\\"rc\\\"\", \"https://a.test/v\")]\n"
            "  coh\u00e9rence dunmere.version : []\n");
}

TEST(MissionsLine, IdsAsAList) {
  EXPECT_EQ(missions_created_line({}), "0 mission(s) : []");
  EXPECT_EQ(missions_created_line({7}), "1 mission(s) : [7]");
  EXPECT_EQ(missions_created_line({7, 8, 9}), "3 mission(s) : [7, 8, 9]");
}

TEST(ExportPaths, TextLinesAndJsonObject) {
  // The quotes in the names tell the two forms apart: the text form prints them as they are, the
  // JSON form escapes them.
  const std::pair<std::filesystem::path, std::filesystem::path> paths{"out/a \"b\".json", "out/a \"b\".md"};
  EXPECT_EQ(export_paths_text(paths, false), "JSON     out/a \"b\".json\nMarkdown out/a \"b\".md\n");
  EXPECT_EQ(export_paths_text(paths, true),
            "{\n  \"report_json\": \"out/a \\\"b\\\".json\",\n  \"report_md\": \"out/a \\\"b\\\".md\"\n}\n");

  // A path that is not UTF-8 is shown with its invalid bytes replaced.
  EXPECT_EQ(export_paths_text({"r\xff.json", "r\xff.md"}, false), "JSON     r\ufffd.json\nMarkdown r\ufffd.md\n");
}

TEST(GeoKitUrl, TrimmedAndHttpsByDefault) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"site.example", "https://site.example"},
      {"  site.example/page \t", "https://site.example/page"},
      {"\u00a0site.example\u3000", "https://site.example"},
      {"http://site.example", "http://site.example"},
      {"https://site.example/", "https://site.example/"},
      {"HTTPS://site.example", "https://HTTPS://site.example"},
      {"ftp://site.example", "https://ftp://site.example"},
  };
  for (const auto& c : cases) EXPECT_EQ(geo_kit_url(c.in), c.out) << c.in;
  EXPECT_EQ(geo_kit_invalid_url_message(), "URL invalide (format : https://www.example.com)");
  EXPECT_EQ(geo_kit_unreachable_message(),
            "Site injoignable \u2014 v\u00e9rifiez le format de votre URL (https://www.example.com)");
}

TEST(DelayFromMs, KeptExactlyAndHeldAtTheClocksLimit) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  EXPECT_EQ(delay_from_ms(0), milliseconds(0));
  EXPECT_EQ(delay_from_ms(1000), milliseconds(1000));
  EXPECT_EQ(delay_from_ms(1234567), milliseconds(1234567));
  // Far more milliseconds than the clock can hold: a signed 64-bit count of nanoseconds ends near
  // 9223372036854 ms, so the value must be capped.
  const auto top = delay_from_ms(UINT64_MAX);
  // A plain conversion of UINT64_MAX to a signed count would give -1, a negative delay.
  EXPECT_GT(top.count(), 0);
  // The capped value must still fit when converted to nanoseconds, the finer unit in which the
  // limit applies.
  EXPECT_LE(std::chrono::duration_cast<nanoseconds>(top).count(), nanoseconds::max().count());
  // INT64_MAX milliseconds fits the signed type but also exceeds the nanosecond limit, so it meets
  // the same cap.
  EXPECT_EQ(delay_from_ms(static_cast<std::uint64_t>(INT64_MAX)), top);
}

// The label follows the ready field and each flag gets an indented line of its own. One empty line
// closes the block, and it remains when there are no articles.
TEST(CitabilityArticles, BlockWithFlagsAndFinalEmptyLine) {
  EXPECT_EQ(citability_articles_text({}), "\n");
  vx::CitabilityReport ready;
  ready.file = "blog-a.html";
  ready.score = 8;
  ready.ready = true;
  vx::CitabilityReport weak;
  weak.file = "https://b.test/article";
  weak.score = 7;
  weak.flags = {"canonical", "Sources section"};
  EXPECT_EQ(citability_articles_text({ready, weak}),
            "8/10  blog-a.html  pr\u00eat (\u2265 8)\n"
            "7/10  https://b.test/article  \u00e0 \u00e9tayer\n"
            "    - canonical\n"
            "    - Sources section\n"
            "\n");
}

TEST(BlogFiles, NamesFilteredExactlyAndSortedByBytes) {
  vx::test::TempFolder dir;
  // Names that differ from the pattern by case, extension or prefix, mixed with ones that fit.
  // "blog-.html" fits although nothing stands between the dash and the extension.
  for (const char* name : {"blog-b.html", "blog-a.html", "Blog-c.html", "blog-d.htm", "blog-Z.html", "blog-.html",
                           "xblog-e.html", "blog-f.HTML", "blog-\xff.html"}) {
    vx::test::spit(dir.path() / name, "<html></html>");
  }
  auto files = blog_files(dir.path());
  ASSERT_TRUE(files.ok());
  std::vector<std::string> names;
  for (const auto& f : *files) names.push_back(f.filename().string());
  // Order is by unsigned byte value: '.' (0x2E), 'Z' (0x5A), 'a' (0x61), then 0xFF. Comparing
  // signed chars would put the 0xFF name first, and a locale-aware sort could move 'Z' after 'a'.
  EXPECT_EQ(names, (std::vector<std::string>{"blog-.html", "blog-Z.html", "blog-a.html", "blog-b.html",
                                             "blog-\xff.html"}));

  auto missing = blog_files(dir.path() / "absent");
  // A folder that does not exist is reported as an I/O error and not as an empty list, so a
  // mistyped path differs from a folder without articles.
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), vx::ErrorKind::Io);
}

}  // namespace
