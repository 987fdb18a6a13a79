/*
 * Pins the Markdown report down to its punctuation, together with the escaping applied to text
 * taken from audited pages. The tests start from base_report, add the findings that switch a
 * section or line on, and render the result with an envelope for a live or a stored source. Some
 * compare the whole document; others look for lines that must be present or absent.
 */
#include <gtest/gtest.h>

#include <string>

#include "product/markdown.hpp"
#include "records/version.hpp"

namespace vx {
namespace {

TEST(EscapeMarkdown, CollapsesWhiteSpaceAndEscapesTheTenCharacters) {
  struct Case {
    std::string in, out;
  };
  // Runs of white space become one space and the ends are trimmed, so text made only of white
  // space comes out empty. Escaping is a single pass: one backslash becomes two, and the
  // backslashes it adds are not escaped again.
  const Case cases[] = {
      {"  un\t\tdeux\ntrois  ", "un deux trois"},
      {"a_b|c", "a\\_b\\|c"},
      {"#*<>[\\]_`|", "\\#\\*\\<\\>\\[\\\\\\]\\_\\`\\|"},
      {"", ""},
      {" \t\n\u00a0 ", ""},
      {"mot\u00a0mot\u2003fin", "mot mot fin"},  // Unicode white space
      {"é — / ( ) ! ~", "é — / ( ) ! ~"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_markdown(c.in), c.out) << c.in;
}

// Leaves the crawl, the broken links and the robots findings unset, so each test turns on just
// what it needs. The url holds "_" and "#" to show escaping in the heading.
AuditReport base_report() {
  AuditReport r;
  r.url = "https://ex.test/a_b#top";
  r.timestamp = "2026-03-05T14:07:09Z";
  r.tech.score = 58;
  // The count is set apart from the checks: the report prints 7/12 although only two checks are
  // filled in, so it comes from this field.
  r.tech.passed = 7;
  r.tech.checks["https"] = Check{true, "Found"};
  // The line break in the detail must collapse to a space, or the list item would be split over
  // two lines.
  r.tech.checks["canonical"] = Check{false, "Missing\n  line two"};
  r.content.content_score = 64;
  r.content.word_count = 420;
  r.content.total_headings = 5;
  r.content.images_total = 4;
  r.content.images_with_alt = 3;
  r.geo.score = 71;
  return r;
}

TEST(ExportMarkdown, LiveReportWithoutCrawlMatchesFixture) {
  AuditReport r = base_report();
  r.content.issues = {"Meta <description> absente"};
  r.geo.ai_bots_access_known = true;
  r.geo.ai_bots_blocked = {"GPT_Bot", "CCBot"};
  r.geo.has_llms_txt = true;
  r.geo.relevant_schema_types = {"Organization"};
  r.geo.malformed_json_ld = 2;
  r.geo.notes = {"note *forte*"};
  // The checks are listed by key, so canonical comes before https although it was added second.
  // Names such as GPT_Bot are escaped, while the method stands in backquotes.
  const std::string expected =
      "# Vantorix — https://ex.test/a\\_b\\#top\n"
      "\n"
      "- Date : 2026-03-05T14:07:09Z\n"
      "- Score technique (12 checks) : **58** (7/12)\n"
      "- Score contenu : **64**\n"
      "- Score préparation IA (heuristique) : **71**\n"
      "- Méthode : `zephrine-tech-12 · zephrine-content-1 · geo-readiness-2026-09`\n"
      "- Logiciel : " + std::string(PRODUCT_NAME) + " " + PRODUCT_VERSION + "\n"
      "- Source : audit en direct\n"
      "\n"
      "> Ce n’est pas une mesure de citation dans un assistant. C’est ce qui est observable sur la page.\n"
      "\n"
      "## Technique — 58\n"
      "- [à corriger] canonical : Missing line two\n"
      "- [ok] https : Found\n"
      "\n"
      "## Contenu — 64\n"
      "- 420 mots, 5 titres, images avec alt : 3/4\n"
      "- [issue] Meta \\<description\\> absente\n"
      "\n"
      "## GEO — 71\n"
      "- Robots IA bloqués : GPT\\_Bot, CCBot\n"
      "- llms.txt : présent (optionnel, non noté)\n"
      "- Schémas utiles : Organization\n"
      "- JSON-LD illisible : 2 bloc(s)\n"
      "- [note] note \\*forte\\*\n"
      "\n"
      "_Préparation technique observable. Pas une citation ChatGPT / Gemini / Perplexity._\n";
  EXPECT_EQ(export_markdown(r, export_envelope(r, LiveSource{})), expected);
}

TEST(ExportMarkdown, SnapshotSourceCrawlAndBrokenLinks) {
  AuditReport r = base_report();
  // Access is known and no bot is listed, which gives the line saying that none is blocked.
  r.geo.ai_bots_access_known = true;
  r.pages_crawled = 2;
  r.avg_content_score = 51;
  r.page_results.resize(2);
  r.page_results[0].url = "https://ex.test/";
  r.page_results[0].status_code = 200;
  r.page_results[0].word_count = 10;
  r.page_results[0].content_score = 50;
  r.page_results[1].url = "https://ex.test/p_2";
  r.page_results[1].status_code = 404;
  // The word count is left unset here and must appear as 0 in the table, not as an empty cell.
  r.page_results[1].content_score = 51;
  // A link status of 0 is printed in the parentheses like any other code, and the "|" in the
  // target is escaped.
  r.broken_links = {BrokenLink{"https://ex.test/", "https://ex.test/x|y", 0}};
  const std::string md =
      export_markdown(r, export_envelope(r, SnapshotSource{3, 17, "vantorix-kx-0.1.0", "2026-03-05T14:07:09Z"}));
  const std::string tail =
      "## GEO — 71\n"
      "- Robots IA : aucun bloqué dans robots.txt\n"
      "- llms.txt : absent (optionnel, non noté)\n"
      "\n"
      "## Crawl — 2 pages, contenu moyen 51\n"
      "\n"
      "| Page | HTTP | Mots | Contenu |\n"
      "|---|---|---|---|\n"
      "| https://ex.test/ | 200 | 10 | 50 |\n"
      "| https://ex.test/p\\_2 | 404 | 0 | 51 |\n"
      "\n"
      "## Liens cassés — 1\n"
      "- https://ex.test/ → https://ex.test/x\\|y (0)\n"
      "\n"
      "_Préparation technique observable. Pas une citation ChatGPT / Gemini / Perplexity._\n";
  ASSERT_GE(md.size(), tail.size());
  EXPECT_EQ(md.substr(md.size() - tail.size()), tail);
  // The source line stands in the header, outside the compared tail, so it is searched for
  // separately.
  EXPECT_NE(md.find("- Source : instantané 17 du site 3 (règles `vantorix-kx-0.1.0`)\n"), std::string::npos);
}

TEST(ExportMarkdown, RobotsLineAndIndependentSections) {
  AuditReport r = base_report();
  r.geo.ai_bots_access_known = false;
  // A bot is listed although access is unknown. The unknown state must win: the report says
  // robots.txt was not read and does not show the list.
  r.geo.ai_bots_blocked = {"GPTBot"};
  r.broken_links = {BrokenLink{"https://ex.test/", "https://ex.test/gone", 404}};
  const std::string md = export_markdown(r, export_envelope(r, LiveSource{}));
  EXPECT_NE(md.find("- Robots IA : robots.txt non lu\n"), std::string::npos);
  EXPECT_EQ(md.find("bloqués :"), std::string::npos);
  // Broken links get their section even without a crawl, so neither section depends on the other.
  EXPECT_EQ(md.find("## Crawl"), std::string::npos);
  EXPECT_NE(md.find("## Liens cassés — 1\n"), std::string::npos);
  // An empty schema list and a zero count of unreadable blocks drop their lines instead of
  // printing empty ones.
  EXPECT_EQ(md.find("Schémas utiles"), std::string::npos);
  EXPECT_EQ(md.find("JSON-LD illisible"), std::string::npos);
}

}  // namespace
}  // namespace vx
