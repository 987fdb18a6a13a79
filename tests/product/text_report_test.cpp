/*
 * Renders audit reports built by hand and compares the text with what a reader should see. One
 * full report is matched byte for byte, while the other tests look at a single rule each: banner
 * width, sections left out when they have no data, column padding and the cap on listed links. No
 * page is fetched and nothing is stored, so a failure here points at the rendering or at the
 * expected text.
 */
#include <gtest/gtest.h>

#include <string>

#include "product/text_report.hpp"
#include "records/text.hpp"

namespace vx {
namespace {

// Fills every optional section, so that one comparison covers the whole layout.
AuditReport sample_report() {
  AuditReport r;
  r.url = "https://exemple.fr/blog?x=1";
  r.timestamp = "2026-03-05T14:07:09Z";
  r.tech.score = 7;
  // The report prints this stored count: the line reads 1/12 although two of the checks below have
  // passed.
  r.tech.passed = 1;
  r.tech.max_score = 12;
  // Inserted before canonical but printed after it, since the checks come out in the order of
  // their names.
  r.tech.checks["https"] = Check{true, "Found"};
  r.tech.checks["canonical"] = Check{false, "Missing"};
  // At 21 characters this name overflows its 18-character column; it is printed uncut, followed by
  // a single space.
  r.tech.checks["structured_data_block"] = Check{true, "2 blocks"};
  r.content.content_score = 100;
  r.content.word_count = 321;
  r.content.issues = {"Titre trop court", "Peu d'images"};
  r.geo.score = 45;
  r.geo.visible_words = 300;
  r.geo.ai_bots_access_known = true;
  r.geo.ai_bots_blocked = {"GPTBot", "ClaudeBot"};
  r.geo.has_llms_txt = true;
  r.geo.relevant_schema_types = {"Organization", "Article"};
  r.geo.notes = {"JSON-LD lisible"};
  r.pages_crawled = 2;
  r.avg_content_score = 57;
  r.broken_links = {BrokenLink{"https://exemple.fr/", "https://exemple.fr/x", 404}};
  return r;
}

TEST(TextReport, FullReportMatchesFixture) {
  // Scores are right-aligned over three characters, so 7, 45 and 100 end in the same column.
  const std::string expected =
      "╔══════════════════════════════════════════════════════════════╗\n"
      "║  VANTORIX  ·  kx-zephrine                                    ║\n"
      "╚══════════════════════════════════════════════════════════════╝\n"
      "\n"
      "URL        https://exemple.fr/blog?x=1\n"
      "Quand      2026-03-05T14:07:09Z\n"
      "\n"
      "Tech 12      7 / 100   (1/12 checks)   zephrine-tech-12\n"
      "Contenu    100 / 100   321 mots   zephrine-content-1\n"
      "GEO         45 / 100   300 mots visibles   geo-readiness-2026-09\n"
      "Crawl      2 pages   1 liens cassés   contenu moyen 57\n"
      "\n"
      "Checks techniques\n"
      "  [—] canonical          Missing\n"
      "  [OK] https              Found\n"
      "  [OK] structured_data_block 2 blocks\n"
      "\n"
      "Contenu — points à relire\n"
      "  • Titre trop court\n"
      "  • Peu d'images\n"
      "\n"
      "Robots IA bloqués : GPTBot, ClaudeBot\n"
      "llms.txt : présent (optionnel)\n"
      "Schémas  : Organization, Article\n"
      "  · JSON-LD lisible\n"
      "\n"
      "Liens cassés (échantillon)\n"
      "  https://exemple.fr/ → https://exemple.fr/x (404)\n"
      "\n"
      "Ces scores mesurent des fondations observables.\n"
      "Ils ne mesurent ni le trafic Google, ni les citations ChatGPT.\n";
  EXPECT_EQ(render_text_report(sample_report()), expected);
}

TEST(TextReport, BannerIsSixtyFourCharactersWide) {
  const std::string out = render_text_report(sample_report());
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = out.find('\n', start);
    // Counted in characters because a box-drawing character takes three bytes in UTF-8: a border
    // line of 64 characters is 192 bytes long.
    EXPECT_EQ(text::char_count(std::string_view(out).substr(start, end - start)), 64u) << "line " << i;
    start = end + 1;
  }
}

// The expected tail runs from the GEO line straight to the checks and then to the closing lines,
// so a section printed between them would break the match.
TEST(TextReport, MinimalReportHasNoOptionalSections) {
  AuditReport r;
  r.url = "https://a.test/";
  r.timestamp = "2026-01-01T00:00:00Z";
  r.tech.checks["https"] = Check{true, "Found"};
  r.geo.ai_bots_access_known = false;
  const std::string out = render_text_report(r);
  const std::string tail =
      "GEO          0 / 100   0 mots visibles   geo-readiness-2026-09\n"
      "\n"
      "Checks techniques\n"
      "  [OK] https              Found\n"
      "\n"
      "Ces scores mesurent des fondations observables.\n"
      "Ils ne mesurent ni le trafic Google, ni les citations ChatGPT.\n";
  // Stops the test before the subtraction below, which would wrap around if the output were
  // shorter than the tail.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  EXPECT_EQ(out.find("Crawl"), std::string::npos);
  EXPECT_EQ(out.find("Robots"), std::string::npos);
}

TEST(TextReport, PadsCheckNamesByCharactersNotBytes) {
  AuditReport r;
  r.tech.checks["accès"] = Check{false, "détail"};  // 5 characters, 6 bytes
  const std::string out = render_text_report(r);
  // Five characters need 13 spaces to fill the 18-character column, plus one separator, so 14 in
  // all; counting bytes would leave one too few.
  EXPECT_NE(out.find("  [—] accès              détail\n"), std::string::npos) << out;
}

TEST(TextReport, ListsAtMostFifteenBrokenLinksButCountsAll) {
  AuditReport r;
  r.pages_crawled = 3;
  // Links /p0 to /p19: the first fifteen end at /p14, so /p15 is the first that must be missing,
  // while the crawl line still says 20.
  for (int i = 0; i < 20; ++i) {
    r.broken_links.push_back(BrokenLink{"https://s.test/", "https://s.test/p" + std::to_string(i), 404});
  }
  const std::string out = render_text_report(r);
  EXPECT_NE(out.find("3 pages   20 liens cassés"), std::string::npos);
  EXPECT_NE(out.find("/p14 (404)\n"), std::string::npos);
  EXPECT_EQ(out.find("/p15 (404)"), std::string::npos);
}

}  // namespace
}  // namespace vx
