// Black-box tests of `citability` on local files and folders.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/program.hpp"

namespace {

using namespace vx::test;
using ordered = nlohmann::ordered_json;

// Title line of the text summary. The tests use it to find where the article list ends.
const std::string HEADER = "=== Citabilit\u00e9 / \u00e9tayage blog ===\n";
const std::string SAMPLES = VX_SOURCE_DIR "/samples";

// Builds a small page with the given title. With rich set it gains a canonical link, an og:image,
// JSON-LD blocks and extra sections, so it scores higher than the bare page, a difference the
// folder test relies on.
std::string article(const std::string& title, bool rich) {
  std::string html = "<!DOCTYPE html><html><head><title>" + title + "</title>";
  if (rich) {
    html +=
        "<link rel=\"canonical\" href=\"https://b.test/a\"><meta property=\"og:image\" content=\"x.png\">"
        "<script type=\"application/ld+json\">{\"@type\": \"BlogPosting\", \"datePublished\": \"2026-01-01\", "
        "\"dateModified\": \"2026-01-02\", \"author\": {\"@type\": \"Person\"}}</script>"
        "<script type=\"application/ld+json\">{\"@type\": \"BreadcrumbList\"}</script>";
  }
  html += "</head><body><h1>" + title + "</h1>";
  if (rich) html += "<h2>\u00c0 retenir</h2><p>Court.</p><h2>Sources et liens</h2><p>RFC 9309</p>";
  html += "<p>Texte de l'article.</p></body></html>";
  return html;
}

// Lays out one folder in which two files qualify as blog articles, plus a lone page beside it.
// Commands run in the temporary folder, so the tests can use relative names such as "blog".
class CitabilityCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "blog");
    // Written before blog-a.html, so a listing in creation order would put it first and fail the
    // order check.
    spit(dir_.path() / "blog/blog-b.html", article("B", false));
    spit(dir_.path() / "blog/blog-a.html", article("A", true));
    // From here on, each file in blog misses the blog-*.html pattern in one way: a capital B, the
    // .htm extension, a prefix before "blog-", or a place in a subfolder.
    spit(dir_.path() / "blog/Blog-c.html", article("C", true));
    spit(dir_.path() / "blog/blog-d.htm", article("D", true));
    spit(dir_.path() / "blog/notes-blog-e.html", article("E", true));
    fs::create_directories(dir_.path() / "blog/sous-dossier");
    spit(dir_.path() / "blog/sous-dossier/blog-f.html", article("F", true));
    // Does not match the folder pattern, but is accepted when named directly on the command line.
    spit(dir_.path() / "seul.html", article("Seul", true));
  }
  Outcome vx(const std::vector<std::string>& args) { return run_program(args, dir_.path()); }
  TempFolder dir_;
};

TEST_F(CitabilityCommand, FolderKeepsBlogHtmlFilesInByteOrder) {
  const Outcome o = vx({"citability", "blog", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const ordered doc = ordered::parse(o.out);
  EXPECT_EQ(doc["summary"]["blogs"], 2);
  // Stops before the indexing below: reading a missing element of a const JSON value is undefined
  // behaviour.
  ASSERT_EQ(doc["articles"].size(), 2u);
  EXPECT_EQ(doc["articles"][0]["file"], "blog-a.html");
  EXPECT_EQ(doc["articles"][1]["file"], "blog-b.html");
  EXPECT_GT(doc["articles"][0]["score"].get<int>(), doc["articles"][1]["score"].get<int>());
  EXPECT_TRUE(o.out.ends_with("}\n"));

  // --min-score and --fail-list play no part in JSON.
  const Outcome same = vx({"citability", "blog", "--json", "--min-score", "2", "--fail-list"});
  EXPECT_EQ(same.out, o.out);
}

TEST_F(CitabilityCommand, FewerThanFourArticlesAreListedBeforeTheSummary) {
  const Outcome o = vx({"citability", "blog", "seul.html"});
  ASSERT_EQ(o.status, 0) << o.err;
  // A second run in JSON supplies scores, flags and order. The expected text is built from it, so
  // this test checks the layout and stays valid when the scoring changes.
  const ordered doc = ordered::parse(vx({"citability", "blog", "seul.html", "--json"}).out);
  std::string expected;
  for (const auto& a : doc["articles"]) {
    expected += std::to_string(a["score"].get<int>()) + "/10  " + a["file"].get<std::string>() + "  " +
                (a["ready"].get<bool>() ? "pr\u00eat (\u2265 8)" : "\u00e0 \u00e9tayer") + "\n";
    for (const auto& f : a["flags"]) expected += "    - " + f.get<std::string>() + "\n";
  }
  // An empty line separates the article list from the summary.
  expected += "\n" + HEADER;
  EXPECT_TRUE(o.out.starts_with(expected)) << o.out;
  EXPECT_EQ(o.out.find("# fail list"), std::string::npos);

  // Scores are out of 10, so a threshold of 11 puts each article below it and the fail list has
  // something to print.
  const Outcome listed = vx({"citability", "blog", "seul.html", "--min-score", "11", "--fail-list"});
  EXPECT_NE(listed.out.find("Pires scores (<11)"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("# fail list\n"), std::string::npos) << listed.out;
}

TEST_F(CitabilityCommand, FourArticlesPrintOnlyTheSummary) {
  // Two articles from the folder, one lone page and blog-b.html again make 4: a file named twice
  // counts twice. At four the article list disappears, along with the empty line after it.
  const Outcome o = vx({"citability", "blog", "seul.html", "blog/blog-b.html"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with(HEADER)) << o.out;
  EXPECT_NE(o.out.find("  blogs: 4\n"), std::string::npos) << o.out;
}

TEST_F(CitabilityCommand, NoArticleStillPrintsTheEmptyLineAndSummary) {
  fs::create_directories(dir_.path() / "vide");
  const Outcome o = vx({"citability", "vide"});
  ASSERT_EQ(o.status, 0) << o.err;
  // Zero is also fewer than four, so the article block is still printed, reduced to its closing
  // empty line.
  EXPECT_TRUE(o.out.starts_with("\n" + HEADER)) << o.out;
}

TEST_F(CitabilityCommand, AMissingFileIsTakenAsAUrlAndReportedLast) {
  // The name does not exist on disk, so it is fetched as a URL; the guard
  // refuses its loopback address before any traffic.
  const Outcome o = vx({"citability", "127.0.0.1/absent.html", "seul.html", "--delay-ms", "0"});
  EXPECT_EQ(o.status, 1);
  // The text follows the score, so it starts at position 1 for "8/10" or 2 for "10/10". If it is
  // missing, find returns npos, which also fails the comparison.
  EXPECT_LT(o.out.find("/10  seul.html  "), 3u) << o.out;  // the file's line comes first
  EXPECT_NE(o.out.find(HEADER), std::string::npos);
  EXPECT_EQ(o.err,
            "vantorix: 127.0.0.1/absent.html : destination priv\u00e9e, locale ou r\u00e9serv\u00e9e refus\u00e9e : "
            "127.0.0.1\n");

  // A refused address does not stop the run: the page between the two is still scored. Both
  // failures end up in one error line, in argument order, joined by " ; ".
  const Outcome two = vx({"citability", "10.1.1.1/a", "seul.html", "10.2.2.2/b", "--delay-ms", "0", "--json"});
  EXPECT_EQ(two.status, 1);
  // Standard output must still parse as JSON although the exit status is 1.
  EXPECT_EQ(ordered::parse(two.out)["summary"]["blogs"], 1);
  EXPECT_EQ(two.err,
            "vantorix: 10.1.1.1/a : destination priv\u00e9e, locale ou r\u00e9serv\u00e9e refus\u00e9e : 10.1.1.1 ; "
            "10.2.2.2/b : destination priv\u00e9e, locale ou r\u00e9serv\u00e9e refus\u00e9e : 10.2.2.2\n");
}

TEST_F(CitabilityCommand, AnUnreadableArticleStopsEverything) {
  // The link's name passes the folder filter but its target does not exist, so the failure comes
  // when the article is read.
  fs::create_symlink(dir_.path() / "nulle-part.html", dir_.path() / "blog/blog-z.html");
  const Outcome o = vx({"citability", "seul.html", "blog"});
  EXPECT_EQ(o.status, 1);
  // seul.html comes first and is readable, yet nothing is printed for it: an unreadable file
  // withholds the whole report, unlike a refused URL.
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(o.err.starts_with("vantorix: E/S : ")) << o.err;
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1);
}

// Uses no fixture, because it runs in the source tree on the real samples folder. Adding or
// removing a blog-*.html file there changes the expected count of 3.
TEST(CitabilitySamples, ShippedSamplesAreScored) {
  const Outcome o = run_program({"citability", "samples/"}, VX_SOURCE_DIR);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("  blogs: 3\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("10/10  blog-audit-leger.html  pr\u00eat (\u2265 8)\n"), std::string::npos) << o.out;
}

}  // namespace
