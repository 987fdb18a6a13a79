/*
 * Pins the twelve technical checks that tech_checks runs over a URL, a parsed Document and the
 * TechSignals (load time plus robots and sitemap answers). Each check stores a pass flag and a
 * detail text under its name, and the number of passes becomes a score out of 100. The tests go
 * from a page with nothing to one with everything, then to the limits of single checks, and last
 * to the helpers that record checks, cut text and recognise HTML, robots and sitemap answers.
 */
#include "analysis/tech.hpp"

#include <gtest/gtest.h>

#include <string>

#include "repeat.hpp"

namespace vx {
namespace {

using test::repeat;

const FileProbe ROBOTS{200, "User-agent: *\nDisallow:\n"};
const FileProbe SITEMAP{200, "<?xml version=\"1.0\"?><urlset/>"};
// The body contains "xml" and is longer than ten characters, so the 404 status alone must make
// both site file checks fail.
const FileProbe NOT_FOUND{404, "<html>Not found: no xml here</html>"};

TEST(TechChecks, EverythingMissing) {
  const TechReport r = tech_checks("http://example.com/", Document{}, TechSignals{5.0, std::nullopt, std::nullopt});
  EXPECT_EQ(r.method, "zephrine-tech-12");
  EXPECT_EQ(r.url, "http://example.com/");
  // The one pass is images_alt: a page with no images has none lacking alt text, so 0/0 counts as
  // a pass. One of twelve is 8.33%, hence the score of 8.
  EXPECT_EQ(r.passed, 1);
  EXPECT_EQ(r.max_score, 12);
  EXPECT_EQ(r.score, 8);
  EXPECT_EQ(r.load_time, 5.0);
  const std::map<std::string, Check> want = {
      {"canonical", {false, "Missing"}},
      {"h1", {false, " (count: 0)"}},
      {"https", {false, "http://example.com/"}},
      {"images_alt", {true, "0/0 with alt"}},
      {"load_time", {false, "5.00s"}},
      {"meta_description", {false, "(0 chars)"}},
      {"og_tags", {false, "Missing"}},
      {"robots_txt", {false, "Missing"}},
      {"sitemap", {false, "Missing"}},
      {"structured_data", {false, "Missing"}},
      {"title", {false, " (0 chars)"}},
      {"viewport", {false, "Missing"}},
  };
  EXPECT_EQ(r.checks, want);
  std::vector<std::string> names;
  for (const auto& [k, v] : r.checks) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"canonical", "h1", "https", "images_alt", "load_time", "meta_description",
                                             "og_tags", "robots_txt", "sitemap", "structured_data", "title",
                                             "viewport"}));
}

TEST(TechChecks, EverythingPresent) {
  Document d;
  d.title = std::string(45, 't');
  d.meta_description = std::string(140, 'm');
  d.h1 = {"Titre"};
  d.canonical = "https://e.fr/";
  // Presence is what counts here: unparsable JSON-LD still passes structured_data, and an og_title
  // that is set but empty still passes og_tags.
  d.json_ld = {"not json"};
  d.og_title = "";
  d.viewport = "width=device-width";
  const TechReport r = tech_checks("https://e.fr/", d, TechSignals{0.125, ROBOTS, SITEMAP});
  EXPECT_EQ(r.passed, 12);
  EXPECT_EQ(r.score, 100);
  EXPECT_EQ(r.load_time, 0.13);
  EXPECT_EQ(r.checks.at("canonical").detail, "https://e.fr/");
  EXPECT_EQ(r.checks.at("h1").detail, "Titre (count: 1)");
  EXPECT_EQ(r.checks.at("robots_txt").detail, "Found");
  EXPECT_EQ(r.checks.at("structured_data").detail, "Found");
  EXPECT_EQ(r.checks.at("og_tags").detail, "Found");
  EXPECT_EQ(r.checks.at("viewport").detail, "width=device-width");
  // The detail keeps 80 characters of the text but reports the full length.
  EXPECT_EQ(r.checks.at("meta_description").detail, std::string(80, 'm') + "... (140 chars)");
}

TEST(TechChecks, ScoreTable) {
  // Indexed by the number of passes: passed * 100 / 12 rounded to the nearest integer. For example
  // 2 gives 16.67, so 17, and 7 gives 58.33, so 58.
  const std::int32_t want[] = {0, 8, 17, 25, 33, 42, 50, 58, 67, 75, 83, 92, 100};
  for (int passed = 0; passed <= 12; ++passed) {
    Document d;
    // images_alt always passes; add passes one by one.
    d.images_total = passed >= 1 ? 0 : 1;
    // Every step of the loop keeps the earlier passes and adds one more, so the round number
    // equals the expected pass count. The https URL comes last, at 12.
    const char* urls[] = {"http://a/", "https://a/"};
    d.canonical = passed >= 2 ? std::optional<std::string>("c") : std::nullopt;
    d.og_title = passed >= 3 ? std::optional<std::string>("o") : std::nullopt;
    d.viewport = passed >= 4 ? std::optional<std::string>("v") : std::nullopt;
    if (passed >= 5) d.json_ld = {"{}"};
    if (passed >= 6) d.h1 = {"h"};
    if (passed >= 7) d.title = std::string(30, 't');
    if (passed >= 8) d.meta_description = std::string(120, 'm');
    // A load time of 3.0 s fails because the limit is exclusive, which keeps rounds 0 to 8 from
    // gaining an extra pass.
    TechSignals s{passed >= 9 ? 1.0 : 3.0, passed >= 10 ? ROBOTS : NOT_FOUND, passed >= 11 ? SITEMAP : NOT_FOUND};
    const TechReport r = tech_checks(urls[passed >= 12 ? 1 : 0], d, s);
    EXPECT_EQ(r.passed, passed);
    EXPECT_EQ(r.score, want[passed]) << passed;
  }
}

TEST(TechChecks, Boundaries) {
  struct Case {
    const char* name;
    Document doc;
    TechSignals signals;
    bool pass;
    std::string detail;
  };
  // Builds a Document with just the fields the lambda sets, so a table row shows nothing but what
  // its check depends on.
  auto with = [](auto f) {
    Document d;
    f(d);
    return d;
  };
  // 45 characters but 90 bytes: it passes the 60 limit only if the title is measured in
  // characters.
  const std::string accented45 = repeat("\u00e9", 45);
  const std::string t61 = std::string(61, 'x');
  // Each row looks at one named check and ignores the other eleven. Titles pass from 30 to 60
  // characters inclusive and are cut to 60 in the detail without a mark, whereas meta descriptions
  // get "..." even when nothing was cut, as with 50 characters. 160 passes and 161 fails. Alt
  // texts pass at 4/5 (80%) and fail at 3/4 (75%). A load time of 2.999 passes though it prints as
  // 3.00s, since the verdict uses the unrounded value. An empty canonical still counts as present.
  const Case cases[] = {
      {"title", with([](Document& d) { d.title = std::string(30, 'a'); }), {}, true, std::string(30, 'a') + " (30 chars)"},
      {"title", with([](Document& d) { d.title = std::string(29, 'a'); }), {}, false, std::string(29, 'a') + " (29 chars)"},
      {"title", with([](Document& d) { d.title = std::string(60, 'a'); }), {}, true, std::string(60, 'a') + " (60 chars)"},
      {"title", with([&](Document& d) { d.title = t61; }), {}, false, std::string(60, 'x') + " (61 chars)"},
      {"title", with([&](Document& d) { d.title = accented45; }), {}, true, accented45 + " (45 chars)"},
      {"meta_description", with([](Document& d) { d.meta_description = std::string(100, 'm'); }), {}, false,
       std::string(80, 'm') + "... (100 chars)"},
      {"meta_description", with([](Document& d) { d.meta_description = std::string(50, 'm'); }), {}, false,
       std::string(50, 'm') + "... (50 chars)"},
      {"meta_description", with([](Document& d) { d.meta_description = std::string(160, 'm'); }), {}, true,
       std::string(80, 'm') + "... (160 chars)"},
      {"meta_description", with([](Document& d) { d.meta_description = std::string(161, 'm'); }), {}, false,
       std::string(80, 'm') + "... (161 chars)"},
      {"h1", with([](Document& d) { d.h1 = {std::string(70, 'h'), "b"}; }), {}, false,
       std::string(60, 'h') + " (count: 2)"},
      {"images_alt", with([](Document& d) { d.images_total = 4, d.images_with_alt = 3; }), {}, false, "3/4 with alt"},
      {"images_alt", with([](Document& d) { d.images_total = 5, d.images_with_alt = 4; }), {}, true, "4/5 with alt"},
      {"load_time", {}, {3.0, {}, {}}, false, "3.00s"},
      {"load_time", {}, {2.999, {}, {}}, true, "3.00s"},
      {"og_tags", with([](Document& d) { d.og_description = "d", d.og_image = "i"; }), {}, false, "Missing"},
      {"robots_txt", {}, {0, NOT_FOUND, {}}, false, "Missing"},
      {"sitemap", {}, {0, {}, SITEMAP}, true, "Found"},
      {"canonical", with([](Document& d) { d.canonical = ""; }), {}, true, ""},
      {"viewport", with([](Document& d) { d.viewport = std::string(70, 'v'); }), {}, true, std::string(60, 'v')},
  };
  for (const auto& c : cases) {
    const TechReport r = tech_checks("https://x/", c.doc, c.signals);
    EXPECT_EQ(r.checks.at(c.name), (Check{c.pass, c.detail})) << c.name << " " << c.detail;
  }
  EXPECT_EQ(tech_checks("https:/", {}, {}).checks.at("https").pass, false);
  EXPECT_EQ(tech_checks("HTTPS://x/", {}, {}).checks.at("https").pass, false);
  EXPECT_EQ(tech_checks("https://", {}, {}).checks.at("https").pass, true);
  EXPECT_EQ(tech_checks("x", {}, {2.994, {}, {}}).load_time, 2.99);
}

TEST(TechChecks, RecordCheckReplacesAndCounts) {
  std::map<std::string, Check> checks;
  std::uint8_t passed = 0;
  record_check(checks, passed, "a", true, "one");
  record_check(checks, passed, "a", false, "two");
  // Replacing an entry does not take back its earlier pass, so the counter stays at 1 although "a"
  // now fails. The count matches the map only when each name is recorded once.
  EXPECT_EQ(passed, 1);
  EXPECT_EQ(checks.at("a"), (Check{false, "two"}));
  EXPECT_EQ(truncate_chars("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
  EXPECT_EQ(truncate_chars("ab", 5), "ab");
}

TEST(IsHtmlResponse, ContentTypeThenSniff) {
  struct Case {
    const char* content_type;
    std::string body;
    bool html;
  };
  // An HTML content type decides by itself, in any letter case and even with a JSON body;
  // otherwise the start of the body is examined, which is how text/plain can still be HTML.
  // Leading whitespace is skipped, including U+00A0 and U+2003, but a byte order mark or a stray
  // \xff is not. The doctype needs exactly one space before "html". After 507 spaces "<html" ends
  // at position 512 and is found; after 510 it runs past that and is missed.
  const Case cases[] = {
      {"Text/HTML; charset=UTF-8", "", true},
      {"application/xhtml+xml", "{}", true},
      {"application/json, text/html", "", true},
      {"", "\n\n  <!DOCTYPE HTML><p>", true},
      {"", "<!DOCTYPE  html>", false},
      {"text/plain", "<HTML lang=fr>", true},
      {"application/json", "{\"a\":1}", false},
      {"", "\xEF\xBB\xBF<!doctype html>", false},
      {"", "\u00a0\u2003<html>", true},
      {"", "", false},
      {"", std::string(510, ' ') + "<html>", false},
      {"", std::string(507, ' ') + "<html>", true},
      {"", "\xff<html>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_html_response(c.content_type, c.body), c.html) << c.body.substr(0, 20);
}

TEST(SitemapHead, CutAfterTwoHundredBytesUnlessItSplitsACharacter) {
  std::string ascii(199, 'a');
  ascii += "b";  // 200 bytes
  // "xml" starts at offset 250, beyond the 200 bytes examined, so it goes unseen.
  EXPECT_FALSE(sitemap_body_is_xml(ascii + std::string(50, ' ') + "xml" + std::string(47, ' ')));
  std::string split(199, 'a');
  split += "\u00e9";  // bytes 199 and 200: the cut splits it
  // Again 300 bytes with "xml" at offset 250, but here the cut would fall inside the two-byte
  // letter, and the search then reaches the later text.
  EXPECT_TRUE(sitemap_body_is_xml(split + std::string(49, ' ') + "xml" + std::string(46, ' ')));
  EXPECT_TRUE(sitemap_body_is_xml("<?XmL"));
  EXPECT_FALSE(sitemap_body_is_xml(""));
  // "xml" fills offsets 197 to 199, the last three bytes before the cut.
  EXPECT_TRUE(sitemap_body_is_xml(std::string(197, ' ') + "xml" + std::string(100, ' ')));
}

// The site's answers for its robots file and sitemap, as the checks read them.
TEST(TechChecks, SiteFileAnswers) {
  struct Case {
    std::optional<FileProbe> answer;
    bool robots;
    bool sitemap;
  };
  // Both checks need status 200, so the 301 and 404 rows fail whatever their body. Beyond that,
  // robots asks for more than ten characters and does not look at the content, which is why an XML
  // body passes it too; sitemap asks for "xml" in any letter case, so the five characters "<?XML"
  // satisfy it but not robots.
  const Case cases[] = {
      {std::nullopt, false, false},
      {FileProbe{200, "0123456789"}, false, false},  // 10 characters: not a robots file
      {FileProbe{200, "0123456789a"}, true, false},
      {FileProbe{200, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}, false, false},  // 20 bytes, 10 chars
      {FileProbe{200, "<?xml?><urlset></urlset>"}, true, true},
      {FileProbe{200, "<?XML"}, false, true},
      {FileProbe{404, "<?xml?><urlset></urlset>"}, false, false},
      {FileProbe{301, "User-agent: *\nDisallow: /"}, false, false},
      {FileProbe{200, ""}, false, false},
  };
  for (const auto& c : cases) {
    const std::string what = c.answer ? std::to_string(c.answer->status) + " " + c.answer->body : "none";
    EXPECT_EQ(robots_file_found(c.answer), c.robots) << what;
    EXPECT_EQ(sitemap_found(c.answer), c.sitemap) << what;
    // The same answer serves as robots file and sitemap, so the report must agree with the two
    // helper functions on every row.
    const TechReport r = tech_checks("https://x/", {}, TechSignals{1.0, c.answer, c.answer});
    EXPECT_EQ(r.checks.at("robots_txt"), (Check{c.robots, c.robots ? "Found" : "Missing"})) << what;
    EXPECT_EQ(r.checks.at("sitemap"), (Check{c.sitemap, c.sitemap ? "Found" : "Missing"})) << what;
  }
}

}  // namespace
}  // namespace vx
