/*
 * Tests the scoring of blog pages against ten checks, from one HTML string up to the printed and
 * JSON reports. The page tests start from an article that passes everything and drop or add text,
 * so a lost point can be traced to its signal. The file tests send bytes through a temporary
 * directory to cover decoding and I/O errors. The summary and output tests skip the HTML: they
 * build reports by hand, pass them to summarize_citability and give the batch to a writer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/citability.hpp"
#include "records/console_analysis.hpp"
#include "support/temp_dir.hpp"

namespace vx {
namespace {

// An article that passes all ten checks; each piece carries one signal.
struct Piece {
  const char* name;
  const char* text;
};
// Eleven pieces serve ten checks because the two dates share one: losing either costs the same
// point and flag. The list is built on the first call and then handed out by reference.
const std::vector<Piece>& full_article() {
  static const std::vector<Piece> pieces = {
      {"canonical", R"(<link rel="canonical" href="https://a.fr/p">)"},
      {"article", R"(<script type="application/ld+json">{"@type": "BlogPosting"}</script>)"},
      {"published", R"(<meta itemprop="datePublished" content="2026-01-01">)"},
      {"modified", R"(<meta itemprop="dateModified" content="2026-01-02">)"},
      {"author", R"(<span class="author-byline">Ana</span>)"},
      {"breadcrumb", R"(<script>{"@type":"BreadcrumbList"}</script>)"},
      {"tldr", "<p>À retenir : tout.</p>"},
      {"faq", "<h2>Questions fréquentes</h2>"},
      {"faqpage", R"(<script>{"@type":"FAQPage"}</script>)"},
      {"sources", "<h2>Sources</h2>"},
      {"image", R"(<meta property="og:image" content="/i.png">)"},
  };
  return pieces;
}

// Joins the pieces in table order; an empty list gives the full article. A name that matches no
// piece removes nothing, so a typo in a test shows up as too high a score.
std::string article_without(const std::vector<std::string_view>& left_out) {
  std::string html;
  for (const auto& p : full_article()) {
    if (std::find(left_out.begin(), left_out.end(), p.name) != left_out.end()) continue;
    html += p.text;
    html += '\n';
  }
  return html;
}

// The single point comes from the check on FAQPage alignment: with no visible FAQ there is nothing
// to align, so it passes. The other nine fail, and their flags must come out in exactly this
// order.
TEST(Citability, EmptyPageScoresOneWithNineFlags) {
  const CitabilityReport r = assess_citability("vide.html", "");
  EXPECT_EQ(r.file, "vide.html");
  EXPECT_EQ(r.score, 1u);
  EXPECT_EQ(r.max, 10u);
  EXPECT_FALSE(r.ready);
  EXPECT_EQ(r.flags, (std::vector<std::string>{"canonical", "Article/BlogPosting schema",
                                               "datePublished+dateModified", "author signal", "BreadcrumbList",
                                               "TL;DR / À retenir", "FAQ visible", "Sources section",
                                               "og:image + no schema-lag residue"}));
  EXPECT_FALSE(r.lag || r.has_sources || r.has_tldr || r.has_article_schema || r.has_faq_schema ||
               r.has_faq_visible);
}

TEST(Citability, FullArticleScoresTen) {
  const CitabilityReport r = assess_citability("a", article_without({}));
  EXPECT_EQ(r.score, 10u);
  EXPECT_TRUE(r.ready);
  EXPECT_TRUE(r.flags.empty());
  EXPECT_TRUE(r.has_sources && r.has_tldr && r.has_article_schema && r.has_faq_schema && r.has_faq_visible);
  EXPECT_FALSE(r.lag);
}

// One missing piece usually costs one point, but the number of flags doesn't give the score:
// without the FAQPage script, check 8 alone fails and adds two flags. The case with three pieces
// left out lands on 7, just under the limit for ready.
TEST(Citability, EachMissingSignalCostsItsCheck) {
  struct Case {
    std::vector<std::string_view> left_out;
    std::uint32_t score;
    std::vector<std::string> flags;
  };
  const std::vector<Case> cases = {
      {{"canonical"}, 9, {"canonical"}},
      {{"article"}, 9, {"Article/BlogPosting schema"}},
      {{"published"}, 9, {"datePublished+dateModified"}},
      {{"modified"}, 9, {"datePublished+dateModified"}},
      {{"author"}, 9, {"author signal"}},
      {{"breadcrumb"}, 9, {"BreadcrumbList"}},
      {{"tldr"}, 9, {"TL;DR / À retenir"}},
      // A visible FAQ without FAQPage: check 8 fails with its two flags.
      {{"faqpage"}, 9, {"FAQPage aligned or N/A", "FAQ visible sans FAQPage"}},
      // "FAQPage" itself holds the letters of a visible FAQ.
      {{"faq"}, 10, {}},
      // No visible FAQ: check 7 fails, check 8 passes.
      {{"faq", "faqpage"}, 9, {"FAQ visible"}},
      {{"sources"}, 9, {"Sources section"}},
      {{"image"}, 9, {"og:image + no schema-lag residue"}},
      {{"canonical", "article", "tldr"}, 7, {"canonical", "Article/BlogPosting schema", "TL;DR / À retenir"}},
  };
  for (const auto& c : cases) {
    const CitabilityReport r = assess_citability("a", article_without(c.left_out));
    EXPECT_EQ(r.score, c.score) << c.left_out.front();
    EXPECT_EQ(r.flags, c.flags) << c.left_out.front();
    EXPECT_EQ(r.ready, c.score >= 8);
  }
}

TEST(Citability, PatternsAndSubstrings) {
  enum Signal { Article, Author, Tldr, Faq, Sources, Lag, FaqSchema };
  struct Case {
    const char* html;
    Signal signal;
    bool expected;
  };
  // Neighbouring rows fix where a pattern ends. The "@type" rows allow white space on both sides
  // of the colon, yet reject an array, single quotes and a longer type name. In the lag rows
  // "gagne 2x plus" needs a following "que", while "gagnent 2 X plus" passes without it.
  const std::vector<Case> cases = {
      {R"("@type": "Article")", Article, true},
      {R"("@type" : "BlogPosting")", Article, true},
      {"\"@type\"\t:\n\"Article\"", Article, true},
      {"\"@type\"\u00A0:\u3000\"Article\"", Article, true},  // Unicode white space
      {R"("@type": "NewsArticle")", Article, false},
      {R"("@type": ["Article"])", Article, false},
      {R"("@type": "article")", Article, false},  // case-sensitive
      {R"('@type': 'Article')", Article, false},
      {R"("@type": "Person")", Author, true},
      {R"(<a rel="author" href="/moi">)", Author, true},
      {R"(<a rel=author href="/moi">)", Author, false},
      {"TL;DR", Tldr, true},
      {"tldr", Tldr, true},
      {"tl;Dr", Tldr, true},
      {"À RETENIR", Tldr, true},  // Unicode case folding
      {"à retenir", Tldr, true},
      {"a retenir", Tldr, true},
      {"En résumé", Tldr, true},
      {"EN RESUME", Tldr, true},
      {"En bref", Tldr, false},
      {R"(<a href="/faq/">aide</a>)", Faq, true},
      {"Questions FRÉQUENTES", Faq, true},
      {"Questions posées", Faq, false},
      {"Sources et lectures", Sources, true},
      {"SOURCES ET GUIDES", Sources, true},
      {"<h2>Sources</h2>", Sources, true},
      {"<h3>Sources</h3>", Sources, true},  // ">Sources<"
      {"<h3>Sources :</h3>", Sources, false},
      {"Références", Sources, true},
      {"REFERENCES", Sources, true},
      {R"(<div data-quelvian-end-kit>)", Sources, true},
      {R"(<div data-quelvian-sources>)", Sources, true},
      {"Sources et autres", Sources, false},
      {"14 580", Lag, true},
      {"14580", Lag, true},
      {"14\u00A0580", Lag, true},
      {"14.580", Lag, false},
      {"PASS 0%  wr", Lag, true},
      {"gagnent 2× plus", Lag, true},
      {"gagnent 2 X plus", Lag, true},
      {"gagne 2x plus que", Lag, true},
      {"gagne 2x plus", Lag, false},
      {"FAQPage", FaqSchema, true},
      {"faqpage", FaqSchema, false},
  };
  for (const auto& c : cases) {
    const CitabilityReport r = assess_citability("t", c.html);
    bool got = false;
    switch (c.signal) {
      case Article: got = r.has_article_schema; break;
      // The author signal is read through the absence of its flag. The text must match that flag
      // exactly: after a renaming, this branch would be true for every fragment.
      case Author: got = std::find(r.flags.begin(), r.flags.end(), "author signal") == r.flags.end(); break;
      case Tldr: got = r.has_tldr; break;
      case Faq: got = r.has_faq_visible; break;
      case Sources: got = r.has_sources; break;
      case Lag: got = r.lag; break;
      case FaqSchema: got = r.has_faq_schema; break;
    }
    EXPECT_EQ(got, c.expected) << c.html;
  }
}

// The article still has its og:image, so the lost point can only come from the added residue. Both
// conditions share one check, hence 9 and the same flag text as for a missing image.
TEST(Citability, LagResidueFailsTheImageCheck) {
  const std::string base = article_without({});
  const CitabilityReport clean = assess_citability("a", base);
  const CitabilityReport lagged = assess_citability("a", base + "<p>14 580 sites</p>");
  EXPECT_EQ(clean.score, 10u);
  EXPECT_TRUE(lagged.lag);
  EXPECT_EQ(lagged.score, 9u);
  EXPECT_EQ(lagged.flags, std::vector<std::string>{"og:image + no schema-lag residue"});
}

class CitabilityFiles : public ::testing::Test {
 protected:
  // The stream is a temporary destroyed at the end of its statement, so the file is flushed and
  // closed before the caller gets the path. Binary mode keeps the bytes as given.
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Must stay declared before dir_: members are initialised in declaration order, and dir_ takes
  // its value from temp_.path().
  test::TempDir temp_{"vx-citability"};
  const std::filesystem::path dir_ = temp_.path();
};

TEST_F(CitabilityFiles, ReadsFileUnderItsName) {
  const auto p = write("blog-a.html", article_without({"canonical"}));
  const auto r = citability_of_file(p);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->file, "blog-a.html");
  EXPECT_EQ(r->score, 9u);
}

// Broken bytes must not stop the assessment or hide the text beside them. The input has bytes that
// can't start a character, lead bytes without their continuation, and a stray continuation byte
// right after FAQ.
TEST_F(CitabilityFiles, InvalidUtf8IsJudgedWithReplacementCharacters) {
  const auto p = write("blog-b.html", std::string("\xff\xfe<p>TL;DR \xc3</p> FAQ\x80"));
  const auto r = citability_of_file(p);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->has_tldr);
  EXPECT_TRUE(r->has_faq_visible);
  const auto again = citability_of_file(write("blog-c.html", "\xc3(<p>En résumé</p>"));
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->has_tldr);
}

// The error text is a French prefix plus the system message. On Linux a directory can be opened
// for reading and fails only at the read, with error 21, so that case covers a failure after
// opening. A missing parent gives the same error 2 as a missing file.
TEST_F(CitabilityFiles, UnreadablePathsGiveIoErrors) {
  struct Case {
    std::filesystem::path path;
    std::string text;
  };
  const std::vector<Case> cases = {
      {dir_ / "absent.html", "No such file or directory (os error 2)"},
      {dir_, "Is a directory (os error 21)"},
      {dir_ / "absent" / "x.html", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto r = citability_of_file(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().kind(), ErrorKind::Io);
    EXPECT_EQ(r.error().text(), "E/S : " + c.text) << c.path;
  }
}

TEST_F(CitabilityFiles, EmptyFileIsAnEmptyArticle) {
  const auto r = citability_of_file(write("blog-empty.html", ""));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->score, 1u);
}

// Builds a report without HTML. max, lag and the has_ fields keep their defaults, and the tests
// below count on 10 and false there. Score and flags needn't agree, so 5 points with no flags is
// possible.
CitabilityReport scored(std::string file, std::uint32_t score, std::vector<std::string> flags = {}) {
  CitabilityReport r;
  r.file = std::move(file);
  r.score = score;
  r.ready = score >= 8;
  r.flags = std::move(flags);
  return r;
}

// Averages keep two decimals, and exact ties go to the even digit. Eighths are exact in binary, so
// these are true ties: 57/8 = 7.125 gives 7.12, but 59/8 = 7.375 goes up to 7.38. An empty batch
// gives 0.0 instead of dividing by zero.
TEST(CitabilitySummary, AverageRoundsTiesToEven) {
  struct Case {
    std::vector<std::uint32_t> scores;
    double avg;
  };
  const std::vector<Case> cases = {
      {{}, 0.0},
      {{8}, 8.0},
      {{7, 8}, 7.5},
      {{7, 7, 7, 7, 7, 7, 7, 8}, 7.12},  // 7.125
      {{7, 7, 7, 8, 8, 8, 8, 8}, 7.62},  // 7.625
      {{7, 7, 7, 7, 7, 8, 8, 8}, 7.38},  // 7.375
      {{1, 2, 2}, 1.67},
      {{10, 10, 9}, 9.67},
  };
  for (const auto& c : cases) {
    std::vector<CitabilityReport> reports;
    for (auto s : c.scores) reports.push_back(scored("f", s));
    EXPECT_EQ(summarize_citability(reports).summary.avg_score, c.avg) << c.scores.size();
  }
}

// The counts come from the boolean fields, as the flags are empty here. b and c lack sources,
// TL;DR and article schema, hence 2 each. Both show a FAQ, but c also has the schema, so only b
// counts as visible without it.
TEST(CitabilitySummary, CountsAndOrder) {
  CitabilityReport a = scored("a", 9);
  a.has_sources = true;
  a.has_tldr = true;
  a.has_article_schema = true;
  CitabilityReport b = scored("b", 3);
  b.has_faq_visible = true;
  b.lag = true;
  CitabilityReport c = scored("c", 8);
  c.has_faq_visible = true;
  c.has_faq_schema = true;
  const CitabilityBatch batch = summarize_citability({a, b, c});
  EXPECT_EQ(batch.summary.blogs, 3u);
  EXPECT_EQ(batch.summary.ready_ge_8, 2u);
  EXPECT_EQ(batch.summary.missing_sources, 2u);
  EXPECT_EQ(batch.summary.missing_tldr, 2u);
  EXPECT_EQ(batch.summary.missing_article_schema, 2u);
  EXPECT_EQ(batch.summary.faq_visible_no_schema, 1u);
  EXPECT_EQ(batch.summary.schema_lag_residue, 1u);
  ASSERT_EQ(batch.articles.size(), 3u);
  EXPECT_EQ(batch.articles[0].file, "a");
  EXPECT_EQ(batch.articles[2].file, "c");
}

// The average is 30 / 5, printed as 6.0. The worst list goes by rising score, keeps the two fives
// in batch order and leaves out the article with exactly 8. blog-b has six flags, of which the
// first four are shown.
TEST(CitabilityBlock, WholeBlockMatchesFixture) {
  std::vector<CitabilityReport> reports = {
      scored("blog-a.html", 5, {"canonical", "author signal"}),
      scored("blog-b.html", 3,
             {"canonical", "Article/BlogPosting schema", "datePublished+dateModified", "author signal",
              "BreadcrumbList", "Sources section"}),
      scored("blog-c.html", 9, {"FAQ visible"}),
      scored("https://a.fr/p", 5, {}),
      scored("blog-d.html", 8, {}),
  };
  reports[0].has_sources = true;
  reports[2].has_sources = true;
  reports[2].has_tldr = true;
  const CitabilityBatch batch = summarize_citability(reports);
  const std::string expected =
      "=== Citabilité / étayage blog ===\n"
      "  blogs: 5\n"
      "  avg_score: 6.0\n"
      "  ready_ge_8: 2\n"
      "  missing_sources: 3\n"
      "  missing_tldr: 4\n"
      "  missing_article_schema: 5\n"
      "  faq_visible_no_schema: 0\n"
      "  schema_lag_residue: 0\n"
      "\n"
      "Pires scores (<8):\n"
      "  3/10  blog-b.html  flags=['canonical', 'Article/BlogPosting schema', 'datePublished+dateModified', "
      "'author signal']\n"
      "  5/10  blog-a.html  flags=['canonical', 'author signal']\n"
      "  5/10  https://a.fr/p  flags=[]\n"
      "\n"
      "# fail list\n"
      "blog-b.html\n"
      "blog-a.html\n"
      "https://a.fr/p\n";
  EXPECT_EQ(print_citability_report(batch, 8, true), expected);
  // Without the fail list the block stops after the worst articles.
  EXPECT_EQ(print_citability_report(batch, 8, false), expected.substr(0, expected.find("\n# fail list")));
}

// Scores are unsigned, so none lies below a threshold of 0. The headings still appear with nothing
// under them, and an empty batch also gets its full block.
TEST(CitabilityBlock, ThresholdZeroListsNothing) {
  const CitabilityBatch batch = summarize_citability({scored("a", 0)});
  const std::string block = print_citability_report(batch, 0, true);
  EXPECT_TRUE(block.ends_with("\nPires scores (<0):\n\n# fail list\n")) << block;
  const std::string empty = print_citability_report(summarize_citability({}), 8, false);
  EXPECT_NE(empty.find("  blogs: 0\n  avg_score: 0.0\n"), std::string::npos);
  EXPECT_TRUE(empty.ends_with("Pires scores (<8):\n"));
}

// The worst list stops at 25 lines and sums up the other 5, while the fail list names all 30.
// Scores repeat from 0 to 6, so the sort must keep batch order among equals.
TEST(CitabilityBlock, ShowsTwentyFiveThenCountsTheRest) {
  std::vector<CitabilityReport> reports;
  for (int i = 0; i < 30; ++i) reports.push_back(scored("b" + std::to_string(i), static_cast<std::uint32_t>(i % 7)));
  reports.push_back(scored("ok", 9));
  const std::string block = print_citability_report(summarize_citability(reports), 8, true);
  const std::size_t list = block.find("Pires scores (<8):\n");
  const std::size_t fail = block.find("\n# fail list\n");
  const std::string worst = block.substr(list, fail - list);
  EXPECT_EQ(std::count(worst.begin(), worst.end(), '\n'), 1 + 25 + 1);
  EXPECT_NE(worst.find("\n  … +5\n"), std::string::npos);
  // The marker with both of its newlines is 13 characters long; a changed heading needs a new
  // offset here.
  const std::string tail = block.substr(fail + 13);
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 30);
  EXPECT_EQ(tail.find("ok\n"), std::string::npos);
  // Ascending score, equal scores in batch order: b0, b7, b14, b21, b28, b1, ...
  EXPECT_TRUE(tail.starts_with("b0\nb7\nb14\nb21\nb28\nb1\n")) << tail;
}

// Single quotes are the default. A text with a single quote and no double quote switches to double
// quotes; with both kinds present the outer quotes stay single and the inner one gets a backslash.
TEST(CitabilityBlock, FlagQuoting) {
  struct Case {
    std::string flag;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"canonical", "'canonical'"},
      {"l'essentiel", "\"l'essentiel\""},
      {"dit \"oui\"", "'dit \"oui\"'"},
      {"l'a \"dit\"", "'l\\'a \"dit\"'"},
      {"", "''"},
  };
  for (const auto& c : cases) {
    const std::string block = print_citability_report(summarize_citability({scored("f", 1, {c.flag})}), 8, false);
    EXPECT_NE(block.find("  1/10  f  flags=[" + c.shown + "]\n"), std::string::npos) << block;
  }
}

// nlohmann::json keeps object members in a sorted map by default, so the keys come out
// alphabetically whatever order they were added in. The console writer tested next has its own
// order, with score right after file.
TEST(CitabilityJson, DashboardObjectIsSortedByKey) {
  CitabilityReport r = scored("x.html", 8, {"canonical"});
  r.lag = true;
  const nlohmann::json j = citability_json(r);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "flags", "has_article_schema", "has_faq_schema",
                                            "has_faq_visible", "has_sources", "has_tldr", "lag", "max", "ready",
                                            "score"}));
  EXPECT_TRUE(j["score"].is_number_unsigned());
  EXPECT_EQ(j["max"], 10u);
  EXPECT_EQ(j["flags"], nlohmann::json::array({"canonical"}));
  EXPECT_EQ(j["ready"], true);
  EXPECT_EQ(j["lag"], true);
}

TEST(CitabilityJson, ConsoleDocument) {
  CitabilityReport r = scored("blog-a.html", 10);
  r.has_sources = true;
  const CitabilityBatch batch = summarize_citability({r, scored("b", 5, {"canonical"})});
  const auto text = write_citability_json(batch);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "{\n"
            "  \"summary\": {\n"
            "    \"blogs\": 2,\n"
            "    \"avg_score\": 7.5,\n"
            "    \"ready_ge_8\": 1,\n"
            "    \"missing_sources\": 1,\n"
            "    \"missing_tldr\": 2,\n"
            "    \"missing_article_schema\": 2,\n"
            "    \"faq_visible_no_schema\": 0,\n"
            "    \"schema_lag_residue\": 0\n"
            "  },\n"
            "  \"articles\": [\n"
            "    {\n"
            "      \"file\": \"blog-a.html\",\n"
            "      \"score\": 10,\n"
            "      \"max\": 10,\n"
            "      \"ready\": true,\n"
            "      \"flags\": [],\n"
            "      \"lag\": false,\n"
            "      \"has_sources\": true,\n"
            "      \"has_tldr\": false,\n"
            "      \"has_article_schema\": false,\n"
            "      \"has_faq_schema\": false,\n"
            "      \"has_faq_visible\": false\n"
            "    },\n"
            "    {\n"
            "      \"file\": \"b\",\n"
            "      \"score\": 5,\n"
            "      \"max\": 10,\n"
            "      \"ready\": false,\n"
            "      \"flags\": [\n"
            "        \"canonical\"\n"
            "      ],\n"
            "      \"lag\": false,\n"
            "      \"has_sources\": false,\n"
            "      \"has_tldr\": false,\n"
            "      \"has_article_schema\": false,\n"
            "      \"has_faq_schema\": false,\n"
            "      \"has_faq_visible\": false\n"
            "    }\n"
            "  ]\n"
            "}");
  const auto empty = write_citability_json(summarize_citability({}));
  ASSERT_TRUE(empty.ok());
  EXPECT_NE(empty->find("\"avg_score\": 0.0,"), std::string::npos);
  EXPECT_TRUE(empty->ends_with("\"articles\": []\n}"));
  // Whole averages keep one decimal: 8 is written as 8.0, like the 0.0 of the empty batch above.
  CitabilityBatch eight = summarize_citability({scored("a", 8)});
  EXPECT_NE(write_citability_json(eight)->find("\"avg_score\": 8.0,"), std::string::npos);
}

}  // namespace
}  // namespace vx
