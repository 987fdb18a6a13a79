/*
 * Checks the GEO readiness scorer from three sides: whole reports from geo_readiness, the
 * robots.txt rules behind the blocked-bot list, and the URL path those rules are matched against.
 * A document and a set of probes are built in memory, scored, and the score, lists and French
 * notes of the report are compared exactly, so the wording and the order of notes are part of what
 * is fixed here. The robots item counts only when robots.txt could be measured, which makes the
 * full total 120 points with it and 105 without it. Most tests start from a page that earns
 * everything and change one input.
 */
#include "analysis/geo.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

const char* const LLMS_NOTE = "Pas de /llms.txt \u2014 fichier optionnel, sans effet d\u00e9montr\u00e9 sur la visibilit\u00e9";
const char* const ROBOTS_NOTE = "Politique robots IA non mesurable \u2014 aucun point attribu\u00e9";

// Joins n copies of "mot" with single spaces, which gives 4n - 1 characters: words(12) is 12 * 3
// letters plus 11 spaces, or 47. The threshold cases rely on that length. Zero gives an empty
// string.
std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string("mot");
  return out;
}

// The title of 10 characters and the description of 50 are the lengths that ItemThresholds sets
// against 9 and 49. Making any of these values shorter can cost points in the tests that expect
// 100.
Document full_page() {
  Document d;
  d.text = words(600);
  d.title = "0123456789";
  d.h1 = {"Titre"};
  d.meta_description = std::string(50, 'm');
  d.json_ld = {"{\"@type\": \"Article\"}"};
  return d;
}

// Leaves the llms probe unset, so reports built from it carry LLMS_NOTE. A default SiteProbes is
// not the same as robots(404): the first leaves bot access unknown, the second makes it known and
// open.
SiteProbes robots(std::uint16_t status, std::string body = "") {
  SiteProbes p;
  p.robots = FileProbe{status, std::move(body)};
  return p;
}

TEST(GeoReadiness, FullMarks) {
  const GeoReport r = geo_readiness("https://e.fr/", full_page(), robots(404));
  EXPECT_EQ(r.method, "geo-readiness-2026-09");
  EXPECT_EQ(r.score, 100);
  EXPECT_TRUE(r.ai_bots_access_known);
  EXPECT_TRUE(r.ai_bots_blocked.empty());
  EXPECT_TRUE(r.json_ld_valid);
  EXPECT_EQ(r.visible_words, 600u);
  EXPECT_EQ(r.schema_types, std::vector<std::string>{"Article"});
  EXPECT_EQ(r.relevant_schema_types, std::vector<std::string>{"Article"});
  // The note about llms.txt appears next to a score of 100, so an absent llms.txt is reported but
  // costs no points.
  EXPECT_EQ(r.notes, std::vector<std::string>{LLMS_NOTE});
}

TEST(GeoReadiness, RobotsMeasurability) {
  // A 500 answer and no answer at all must give the same report. The 500 comes with a body that
  // forbids everything, which shows that the body of a failed fetch is not applied. The robots
  // item leaves both sides of the fraction, so the score is still 100.
  for (std::optional<std::uint16_t> status : {std::optional<std::uint16_t>(500), std::optional<std::uint16_t>()}) {
    SiteProbes p;
    if (status) p.robots = FileProbe{*status, "User-agent: *\nDisallow: /"};
    const GeoReport r = geo_readiness("https://e.fr/", full_page(), p);
    EXPECT_EQ(r.score, 100);
    EXPECT_FALSE(r.ai_bots_access_known);
    EXPECT_EQ(r.notes, (std::vector<std::string>{ROBOTS_NOTE, LLMS_NOTE}));
  }
  // A 410 is a known answer, as a 404 is: there are no rules, every bot may enter, and the
  // forbidding body is ignored.
  const GeoReport gone = geo_readiness("https://e.fr/", full_page(), robots(410, "User-agent: *\nDisallow: /"));
  EXPECT_TRUE(gone.ai_bots_access_known);
  EXPECT_EQ(gone.score, 100);

  const GeoReport blocked = geo_readiness("https://e.fr/", full_page(), robots(200, "User-agent: *\nDisallow: /"));
  // Losing the robots item takes 15 points from 120. 105 / 120 is 87.5 percent, so this value also
  // fixes that halves round up.
  EXPECT_EQ(blocked.score, 88);  // 105 / 120
  EXPECT_EQ(blocked.ai_bots_blocked.size(), 9u);
  EXPECT_EQ(blocked.notes.front(),
            "Acc\u00e8s refus\u00e9 par robots.txt pour : GPTBot, ClaudeBot, Google-Extended, PerplexityBot, Bingbot, "
            "Applebot, CCBot, anthropic-ai, ChatGPT-User");
}

TEST(GeoReadiness, EmptyHttpPage) {
  const GeoReport r = geo_readiness("http://e.fr/", Document{}, robots(404));
  // With no content and no HTTPS, only the robots item is earned: 15 / 120 is 12.5 percent,
  // rounded up to 13.
  EXPECT_EQ(r.score, 13);  // 15 / 120
  EXPECT_EQ(r.notes, (std::vector<std::string>{"Page non servie en HTTPS", LLMS_NOTE, "Aucun JSON-LD exploitable"}));
}

TEST(GeoReadiness, ItemThresholds) {
  struct Case {
    std::string text;
    std::string title;
    std::string meta;
    std::int64_t earned;  // out of 105 (no robots item)
  };
  const std::string w12 = words(12);  // 47 characters
  // The rows come in pairs around a limit. Twelve words earn the readable-text points only when
  // the text is also long enough, and 299 words against 300 moves the result from 40 to 50 points,
  // while 599 words earn no more than 300. Title and description sit one character under their
  // limits in the fourth row and on them in the fifth.
  const Case cases[] = {
      {words(11) + std::string(80, '!'), "", "", 10},   // 11 words: no readable-text item
      {w12, "", "", 10},                               // 12 words but 47 characters
      {w12 + " " + std::string(40, '.'), "", "", 20},  // 12 words, 88 characters
      {words(50), "123456789", std::string(49, 'm'), 30},
      {words(150), "1234567890", std::string(50, 'm'), 55},
      {words(299), "", "", 40},
      {words(300), "", "", 50},
      {words(599), "", "", 50},
  };
  for (const auto& c : cases) {
    Document d;
    d.text = c.text;
    d.title = c.title;
    d.meta_description = c.meta;
    const GeoReport r = geo_readiness("https://e.fr/", d, {});
    // Repeats the rounding of the score to the nearest whole percent: 10 of 105 is 9.52 and gives
    // 10, while 55 of 105 is 52.38 and gives 52.
    EXPECT_EQ(r.score, static_cast<std::int32_t>(std::llround(static_cast<double>(c.earned) / 105.0 * 100.0)))
        << c.text.size() << " " << c.earned;
  }
}

TEST(GeoReadiness, LlmsFile) {
  SiteProbes p = robots(404);
  // The content must be longer than 50 characters, so 50 fails and 51 passes. Status matters too:
  // further down, a 404 with 100 characters is not accepted as an llms.txt.
  p.llms = FileProbe{200, std::string(50, 'x')};
  EXPECT_FALSE(geo_readiness("https://e.fr/", full_page(), p).has_llms_txt);
  p.llms = FileProbe{200, std::string(51, 'x')};
  const GeoReport r = geo_readiness("https://e.fr/", full_page(), p);
  EXPECT_TRUE(r.has_llms_txt);
  EXPECT_TRUE(r.notes.empty());
  p.llms = FileProbe{404, std::string(100, 'x')};
  EXPECT_FALSE(geo_readiness("https://e.fr/", full_page(), p).has_llms_txt);
  // Characters, not bytes.
  std::string accented;
  // Thirty accented letters take 60 bytes in UTF-8, over the limit if bytes were counted, but they
  // are only 30 characters.
  for (int i = 0; i < 30; ++i) accented += "\u00e9";
  p.llms = FileProbe{200, accented};
  EXPECT_FALSE(geo_readiness("https://e.fr/", full_page(), p).has_llms_txt);
}

TEST(RobotsRules, Matching) {
  struct Case {
    const char* robots;
    const char* url;
    std::vector<std::string> blocked;
  };
  // Blocked bots are reported in the order of AI_BOT_AGENTS, and vectors compare in order, so the
  // expected lists must follow it as well.
  const std::vector<std::string> all(AI_BOT_AGENTS.begin(), AI_BOT_AGENTS.end());
  // A bot's own group replaces the `*` group, and names match whole, ignoring case, so
  // "GPTBot/1.0" does not cover GPTBot. Rules are path prefixes: the longest match wins and Allow
  // wins a tie, so for /a the rule "Disallow: /a" beats "Allow: /". The characters `*` and `$`
  // have no special meaning in a path. Rules and URL are compared in normalised form, so "/a/../b"
  // falls under "/b", and an unreadable URL is treated as "/".
  const Case cases[] = {
      {"User-agent: GPTBot\nDisallow: /\n\nUser-agent: *\nAllow: /", "https://e.fr/", {"GPTBot"}},
      {"User-agent: gptbot\nDisallow: /", "https://e.fr/", {"GPTBot"}},
      {"User-agent: GPTBot/1.0\nDisallow: /", "https://e.fr/", {}},
      {"User-agent: *\nDisallow: /private", "https://e.fr/private/x", all},
      {"User-agent: *\nDisallow: /private", "https://e.fr/", {}},
      {"User-agent: *\nAllow: /a\nDisallow: /a", "https://e.fr/a/b", {}},
      {"User-agent: *\nAllow: /\nDisallow: /a", "https://e.fr/a", all},
      {"User-agent: *\nDisallow:", "https://e.fr/", {}},
      {"User-agent: *\nDisallow: /*", "https://e.fr/x", {}},
      {"User-agent: *\nDisallow: /*", "https://e.fr/*x", all},
      {"Disallow: /\nUser-agent: *\nAllow: /", "https://e.fr/", {}},
      {"User-agent: *\r\nDisallow: /x # old\r\n", "https://e.fr/x", all},
      {"User-agent: *\nDisallow: /p$", "https://e.fr/p?x=1", {}},
      {"User-agent: *\nDisallow: /p", "https://e.fr/p?x=1", all},
      {"User-agent: *\nDisallow: /q", "https://e.fr/p#q", {}},
      // Consecutive user-agent lines share a group; one after a rule opens another.
      {"User-agent: ClaudeBot\nUser-agent: CCBot\nDisallow: /\nUser-agent: Bingbot\nAllow: /", "https://e.fr/",
       {"ClaudeBot", "CCBot"}},
      {"user-AGENT : Applebot\nDISALLOW : /", "https://e.fr/", {"Applebot"}},
      {"User-agent: *\nCrawl-delay: 5\nSitemap: https://e.fr/s.xml\nnonsense\n", "https://e.fr/", {}},
      {"User-agent: *\nDisallow: /caf%C3%A9", "https://e.fr/caf\u00e9", all},
      {"User-agent: *\nDisallow: /b", "https://e.fr/a/../b", all},
      {"User-agent: *\nDisallow: /", "not a url", all},
  };
  for (const auto& c : cases) {
    // Status 200 is needed for the rules to be read at all. The empty document does not matter,
    // since only the blocked list is compared.
    const GeoReport r = geo_readiness(c.url, Document{}, robots(200, c.robots));
    EXPECT_EQ(r.ai_bots_blocked, c.blocked) << c.robots << " @ " << c.url;
  }
}

TEST(RobotsRules, Groups) {
  // A rule before the first user-agent line belongs to no group and is dropped. Names are stored
  // in lower case, an empty name is kept and does not end the run of agent lines, and a last group
  // without rules is still returned.
  const auto groups = parse_robots("Allow: /ignored\nUser-agent: A\nUser-agent: \nDisallow: /x\nUser-agent: b\n");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].agents, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(groups[0].disallow, std::vector<std::string>{"/x"});
  EXPECT_TRUE(groups[0].allow.empty());
  EXPECT_EQ(groups[1].agents, std::vector<std::string>{"b"});
}

TEST(UrlPath, Serialisation) {
  struct Case {
    const char* url;
    const char* path;
  };
  // Query, fragment, credentials and port never reach the path. Dot segments are resolved even
  // when written as %2e, backslashes act as slashes, and tabs inside the URL vanish. Input that
  // cannot be parsed, such as a port above 65535 or a relative path, gives "/" instead of an
  // error.
  const Case cases[] = {
      {"https://e.fr", "/"},
      {"https://e.fr/a/b?q#f", "/a/b"},
      {"HTTPS://E.FR/A", "/A"},
      {"https://e.fr/a/./b/../c", "/a/c"},
      {"https://e.fr/a/..", "/"},
      {"https://e.fr/a/%2e%2E/b", "/b"},
      {"https://e.fr\\a\\b", "/a/b"},
      {"https://e.fr/a b\"<>`{}", "/a%20b%22%3C%3E%60%7B%7D"},
      {"https://e.fr/caf\u00e9", "/caf%C3%A9"},
      {"https://user:pw@e.fr:8443/x", "/x"},
      {"  https://e.fr/t\tab\n  ", "/tab"},
      {"https://e.fr:99999/x", "/"},
      {"https:///x", "/"},  // the slashes before the host are skipped
      {"https://", "/"},
      {"/relative", "/"},
      {"", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_path(c.url), c.path) << c.url;
}

TEST(GeoReadiness, JsonLd) {
  struct Case {
    std::vector<std::string> blocks;
    std::vector<std::string> types;
    std::vector<std::string> relevant;
    bool valid;
    std::uint64_t malformed;
    const char* note;  // nullptr: none
  };
  // Types come out sorted by byte and without duplicates, so "Thing" precedes "article". Valid
  // needs at least one object and no malformed block: an empty @graph is well formed yet not
  // valid. Only top-level items and @graph entries are read, not a nested author. With a repeated
  // key the last one wins. Nesting of 127 arrays parses, 128 counts as malformed.
  const Case cases[] = {
      {{"[{\"@type\":\"Organization\"},{\"@type\":\"WebSite\"}]"},
       {"Organization", "WebSite"}, {"Organization", "WebSite"}, true, 0, nullptr},
      {{"{\"@graph\":[{\"@type\":\"http://schema.org/Article\"},{\"@type\":\"https://schema.org/\"}]}"},
       {"", "Article"}, {"Article"}, true, 0, nullptr},
      {{"{}"}, {}, {}, true, 0, nullptr},
      {{"{\"@type\":\"Article\"}", "{oops"}, {"Article"}, {"Article"}, false, 1, "1 bloc(s) JSON-LD mal form\u00e9(s)"},
      {{"{oops", "", "{} x"}, {}, {}, false, 3, "Aucun JSON-LD exploitable"},
      {{"{\"@type\":[\"article\", 3, \"Thing\"]}", "{\"@type\":\"Thing\"}"},
       {"Thing", "article"}, {"article"}, true, 0, nullptr},
      {{"{\"@graph\":{\"@type\":\"Person\"}}"}, {"Person"}, {"Person"}, true, 0, nullptr},
      {{"{\"@graph\":[], \"@type\":\"Dataset\"}"}, {"Dataset"}, {"Dataset"}, true, 0, nullptr},
      {{"{\"@graph\":[]}"}, {}, {}, false, 0, "Aucun JSON-LD exploitable"},
      {{"{\"@type\":7}"}, {}, {}, true, 0, nullptr},
      {{"{\"author\":{\"@type\":\"Person\"}}"}, {}, {}, true, 0, nullptr},
      {{"\xEF\xBB\xBF{}"}, {}, {}, false, 1, "Aucun JSON-LD exploitable"},
      {{"[1e400]"}, {}, {}, false, 1, "Aucun JSON-LD exploitable"},
      {{"{\"@type\":\"A\",\"@type\":\"Review\"}"}, {"Review"}, {"Review"}, true, 0, nullptr},
      {{std::string(127, '[') + std::string(127, ']')}, {}, {}, false, 0, "Aucun JSON-LD exploitable"},
      {{std::string(128, '[') + std::string(128, ']')}, {}, {}, false, 1, "Aucun JSON-LD exploitable"},
      {{"[\"[[[[\"]"}, {}, {}, false, 0, "Aucun JSON-LD exploitable"},
  };
  for (const auto& c : cases) {
    Document d;
    d.json_ld = c.blocks;
    const GeoReport r = geo_readiness("https://e.fr/", d, robots(404));
    EXPECT_EQ(r.schema_types, c.types) << c.blocks[0].substr(0, 60);
    EXPECT_EQ(r.relevant_schema_types, c.relevant) << c.blocks[0].substr(0, 60);
    EXPECT_EQ(r.json_ld_valid, c.valid) << c.blocks[0].substr(0, 60);
    EXPECT_EQ(r.malformed_json_ld, c.malformed) << c.blocks[0].substr(0, 60);
    // The JSON-LD note is added last. When there is none, the llms note is at the end, because
    // robots(404) sets no llms probe; that also keeps the list from being empty here.
    const std::string last = r.notes.back();
    if (c.note) {
      EXPECT_EQ(last, c.note);
    } else {
      EXPECT_EQ(last, LLMS_NOTE);
    }
  }
}

TEST(GeoReadiness, VisibleWordsUseTheWordPattern) {
  Document d;
  d.text = "aujourd'hui -- c\u2019est 3,5 % peut-\u00eatre";
  // Splitting at spaces would give six pieces, two of them the bare signs `--` and `%`. The
  // expected five shows that the count is not a split at spaces.
  EXPECT_EQ(geo_readiness("https://e.fr/", d, {}).visible_words, 5u);
}

}  // namespace
}  // namespace vx
