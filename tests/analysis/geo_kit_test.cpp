/*
 * Exercises the building of a GEO kit from a URL, page HTML, an llms.txt flag and an optional
 * robots.txt body, then its two JSON forms and its console text. Tests go from the parts outward:
 * origin, site name, robots verdicts, checklist, score, proposed llms.txt and JSON-LD blocks, then
 * the rendered output of one fixture page and oversized input. Helpers fix the clock and wrap
 * fragments into a page, so expected strings can be compared exactly. Checklist items are read by
 * position, which makes their order part of what the tests hold: title, summary, four schemas,
 * llms.txt.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "analysis/geo_kit.hpp"
#include "records/console_analysis.hpp"

namespace vx {
namespace {

using std::chrono::system_clock;

// 2026-03-01T09:05:07.004200Z
system_clock::time_point fixed_time() {
  using namespace std::chrono;
  // The 4200 microseconds make the fraction start with zeros, so missing padding in the timestamp
  // would show: it has to print as .004200.
  return system_clock::time_point(sys_days(year(2026) / 3 / 1).time_since_epoch() + hours(9) + minutes(5) +
                                  seconds(7) + microseconds(4200));
}

// The time is passed in, so generated_at and dateModified do not vary between runs. The defaults
// stand for a site with neither llms.txt nor robots.txt.
GeoKitReport kit_of(std::string_view url, std::string_view html, bool llms = false,
                    std::optional<std::string> robots = std::nullopt) {
  return build_geo_kit_at(url, html, llms, robots, fixed_time());
}

// The fragments are inserted unescaped, so a case can close the head itself and place its markup
// in the body.
std::string page(std::string_view head, std::string_view body = "") {
  return "<!doctype html><html><head>" + std::string(head) + "</head><body>" + std::string(body) + "</body></html>";
}

std::vector<std::string> verdicts(const KitRobots& r) {
  std::vector<std::string> out;
  for (const auto& b : r.bots) out.push_back(b.verdict);
  return out;
}

// One verdict for each of the nine agents, in the order of KIT_BOT_AGENTS.
const std::vector<std::string> kAllAllowed(9, "allowed");
const std::vector<std::string> kAllBlocked(9, "blocked");

TEST(GeoKitOrigin, SplitOrigin) {
  struct Case {
    std::string url;
    std::string scheme;
    std::string authority;
  };
  // The first scheme separator splits the URL, and the authority ends at the next slash, question
  // mark or hash. The scheme is lowered, while the authority keeps its case, user part and port.
  // In the last case the second separator is cut at its first slash, leaving "y:"; without a
  // separator both parts are empty.
  const std::vector<Case> cases = {
      {"https://www.a.fr/x?y#z", "https", "www.a.fr"},
      {"HTTP://User@A.fr:8080?q", "http", "User@A.fr:8080"},
      {"https://a.fr#f", "https", "a.fr"},
      {"https://", "https", ""},
      {"a.fr/x", "", ""},
      {"x://y://z/w", "x", "y:"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_origin(c.url), std::make_pair(c.scheme, c.authority)) << c.url;
  }
}

TEST(GeoKitSiteName, FromOgSiteNameTitleOrHost) {
  struct Case {
    std::optional<std::string> og;
    std::optional<std::string> title;
    std::string expected;
  };
  // The last piece is too long for a name here, so the shorter first one is taken.
  const std::string long_title = "Mon Site | Un titre d'article beaucoup trop long pour servir de nom";
  // A last piece of fitting length wins even over a shorter first one, as in "Salon-Atelier Nord".
  // One-letter pieces are refused, which leaves "Blog — A" whole. The long dash is tried before
  // the middle dot, so the sixth title is split after its "A" and keeps the dot. An unsplit title
  // is cut to 60 characters and a given og:site_name to 80.
  const std::vector<Case> cases = {
      {std::nullopt, "Accueil | Mon Site", "Mon Site"},
      {std::nullopt, long_title, "Mon Site"},
      {std::nullopt, "Blog — A", "Blog — A"},
      {std::nullopt, "Salon-Atelier Nord", "Atelier Nord"},
      {std::nullopt, "Mon Site |", "Mon Site |"},
      {std::nullopt, "A — B · Nom du site", "B · Nom du site"},
      // "—" gives nothing, "·" gives its shortest piece.
      {std::nullopt, "Nom du site · " + std::string(50, 'x') + " — B", "Nom du site"},
      {std::nullopt, "Éditions Lumière", "Éditions Lumière"},
      {std::nullopt, "   ", ""},
      {std::nullopt, "  x — y  ", "x — y"},
      {std::nullopt, std::string(70, 'n'), std::string(60, 'n')},
      {"  Mon Site  ", "Autre | Titre", "Mon Site"},
      {"   ", "Autre | Titre", ""},
      {std::string(90, 's'), std::nullopt, std::string(80, 's')},
      {std::nullopt, std::nullopt, "a.fr"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kit_site_name(c.og, c.title, "a.fr"), c.expected) << c.title.value_or("(none)");
  }
}

TEST(GeoKitSiteName, FromThePage) {
  EXPECT_EQ(kit_of("https://www.A.fr/p", page("")).site_name, "a.fr");
  EXPECT_EQ(kit_of("https://WWW.a.fr/p", page("")).site_name, "www.a.fr");
  EXPECT_EQ(kit_of("https://a.fr/", page("<title>Accueil | Mon Site</title>")).site_name, "Mon Site");
  // The name holds decoded text: the references come out as real angle brackets.
  EXPECT_EQ(kit_of("https://a.fr/", page("<title>A &amp; B | C &lt;D&gt;</title>")).site_name, "C <D>");
  EXPECT_EQ(kit_of("https://a.fr/", page(R"(<meta property="og:site_name" content=" OG ">)"
                                         "<title>Accueil | Mon Site</title>"))
                .site_name,
            "OG");
  // An empty og:site_name is passed over; a title with markup-like children has no single text.
  EXPECT_EQ(kit_of("https://a.fr/", page(R"(<meta property="og:site_name" content="">)"
                                         "<title>T | Mon Site</title>"))
                .site_name,
            "Mon Site");
  // Only the first meta with the property is looked at.
  EXPECT_EQ(kit_of("https://a.fr/", page(R"(<meta property="og:site_name" content="">)"
                                         R"(<meta property="og:site_name" content="Deux">)"))
                .site_name,
            "a.fr");
}

TEST(GeoKitRobots, Groups) {
  struct Case {
    const char* name;
    std::optional<std::string> robots;
    bool found;
    std::vector<std::string> verdicts;  // in KIT_BOT_AGENTS order
  };
  // Builds the nine verdicts with one exception. Index 0 is GPTBot, 2 ClaudeBot, 7 CCBot and 8
  // Bytespider.
  auto only = [](std::size_t index, const char* v, const char* others) {
    std::vector<std::string> out(9, others);
    out[index] = v;
    return out;
  };
  // A bot's own group replaces the star group, even when it has no rules. Consecutive agent lines
  // share the rules below them, an unrelated field between agent and rule does not end the group,
  // and a later group for the same agent adds to the earlier one. An empty body counts as no file,
  // but white space counts as found.
  const std::vector<Case> cases = {
      {"absent", std::nullopt, false, kAllAllowed},
      {"empty", std::string(), false, kAllAllowed},
      {"white space", std::string(" \n "), true, kAllAllowed},
      {"GPTBot then CCBot", std::string("User-agent: GPTBot\nUser-agent: CCBot\nDisallow: /\n"), true,
       only(7, "blocked", "allowed")},
      {"star blocks", std::string("User-agent: *\nDisallow: /\n"), true, kAllBlocked},
      {"star other path", std::string("User-agent: *\nDisallow: /private\n"), true, kAllAllowed},
      {"own group wins", std::string("User-agent: GPTBot\nAllow: /\nUser-agent: *\nDisallow: /\n"), true,
       only(0, "allowed", "blocked")},
      {"empty own group", std::string("User-agent: GPTBot\n\nUser-agent: *\nDisallow: /\n"), true,
       only(0, "allowed", "blocked")},
      {"rule before any agent", std::string("Disallow: /\nUser-agent: *\nAllow: /\n"), true, kAllAllowed},
      {"upper case", std::string("user-agent: *\nDISALLOW: /\n"), true, kAllBlocked},
      {"comment after", std::string("User-agent: *\nDisallow: /  # tout\n"), true, kAllBlocked},
      {"comment only", std::string("User-agent: *\n# Disallow: /\n"), true, kAllAllowed},
      {"space before colon", std::string("User-agent : *\nDisallow: /\n"), true, kAllAllowed},
      {"no space", std::string("User-agent:*\nDisallow:/\n"), true, kAllBlocked},
      {"disallow star", std::string("User-agent: *\nDisallow: /*\n"), true, kAllAllowed},
      {"agent case", std::string("User-agent: CLAUDEBOT\nDisallow: /\n"), true, only(2, "blocked", "allowed")},
      {"later block adds", std::string("User-agent: ccbot\nAllow: /x\nUser-agent: *\nAllow: /\nUser-agent: CCBot\n"
                                       "Disallow: /\n"),
       true, only(7, "blocked", "allowed")},
      {"other field", std::string("User-agent: *\nCrawl-delay: 1\nSitemap: /\n"), true, kAllAllowed},
      {"no group flag reset", std::string("User-agent: Bytespider\nSitemap: x\nDisallow: /\n"), true,
       only(8, "blocked", "allowed")},
  };
  for (const auto& c : cases) {
    const KitRobots r = kit_robots(c.robots);
    EXPECT_EQ(r.robots_txt_found, c.found) << c.name;
    EXPECT_EQ(verdicts(r), c.verdicts) << c.name;
    // The flag is derived from the expected verdicts, so a case cannot state the two
    // inconsistently.
    const bool any_blocked = std::find(c.verdicts.begin(), c.verdicts.end(), "blocked") != c.verdicts.end();
    EXPECT_EQ(r.all_allowed, !any_blocked) << c.name;
    ASSERT_EQ(r.bots.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(r.bots[i].name, KIT_BOT_AGENTS[i]);
  }
}

TEST(GeoKitRobots, LineEndings) {
  // Eleven line ends are accepted, including control characters and the Unicode separators.
  // Splitting on the line feed alone would merge agent and rule into one line for the others and
  // lose the block.
  const std::vector<std::string> breaks = {"\n", "\r", "\r\n", "\v", "\f", "\x1c", "\x1d", "\x1e",
                                           "\u0085", "\u2028", "\u2029"};
  for (const auto& br : breaks) {
    const std::string body = "User-agent: *" + br + "Disallow: /" + br;
    // Control characters do not print, so the message shows the first byte as a number; for the
    // multi-byte breaks this is the lead byte.
    EXPECT_EQ(verdicts(kit_robots(body)), kAllBlocked) << static_cast<int>(br[0]);
    // Without the break the rule is part of the agent's line.
    EXPECT_EQ(verdicts(kit_robots(std::string("User-agent: * Disallow: /"))), kAllAllowed);
  }
  // A tab is not a break.
  EXPECT_EQ(verdicts(kit_robots(std::string("User-agent: *\tDisallow: /"))), kAllAllowed);
  // No final break needed.
  EXPECT_EQ(verdicts(kit_robots(std::string("User-agent: *\r\nDisallow: /"))), kAllBlocked);
}

TEST(GeoKitChecklist, TitleLength) {
  struct Case {
    std::string head;
    bool ok;
    std::string detail;
  };
  // The limit of 60 is inclusive and counts characters after trimming: "Été" takes five bytes but
  // counts as 3. A blank title is reported as absent, not as a length of zero.
  const std::vector<Case> cases = {
      {"<title>" + std::string(60, 'e') + "</title>", true, "60 caractères"},
      {"<title>" + std::string(61, 'e') + "</title>", false, "61 caractères"},
      {"<title>  Été  </title>", true, "3 caractères"},
      {"<title>   </title>", false, "title absent"},
      {"<title></title>", false, "title absent"},
      {"", false, "title absent"},
  };
  for (const auto& c : cases) {
    const GeoKitReport kit = kit_of("https://a.fr/", page(c.head));
    ASSERT_EQ(kit.checklist.size(), 7u);
    EXPECT_EQ(kit.checklist[0].check, "Title ≤ 60 caractères");
    EXPECT_EQ(kit.checklist[0].ok, c.ok) << c.head;
    EXPECT_EQ(kit.checklist[0].detail, c.detail) << c.head;
    EXPECT_EQ(kit.checklist[0].impact, "signal SEO descriptif");
  }
  // A whitespace-only title gives an empty site name.
  EXPECT_EQ(kit_of("https://a.fr/", page("<title>   </title>")).site_name, "");
}

TEST(GeoKitChecklist, SummaryMarker) {
  struct Case {
    std::string body;
    bool ok;
  };
  // Capitals fold, accented ones included, but the punctuation must match: the space before the
  // colon and the straight apostrophe are required. In the last two cases the joining space adds
  // one character and the marker five, so after 3995 letters the marker ends at 4001, just
  // outside, and after 3994 at 4000.
  const std::vector<Case> cases = {
      {"<p>TL;DR : oui</p>", true},
      {"<p>EN BREF</p>", true},
      {"<p>Résumé : court</p>", true},
      {"<p>RÉSUMÉ : court</p>", true},
      {"<p>Résumé: court</p>", false},
      {"<p>L'essentiel</p>", true},
      {"<p>L’essentiel</p>", false},
      {"<p>en</p><p>bref</p>", true},  // text nodes joined with one space
      {"<script>tl;dr</script>", false},
      {"<noscript>tl;dr</noscript>", true},
      {std::string("<p>") + std::string(3995, 'x') + "</p><p>tl;dr</p>", false},  // beyond 4000 characters
      {std::string("<p>") + std::string(3994, 'x') + "</p><p>tl;dr</p>", true},
  };
  for (const auto& c : cases) {
    const GeoKitReport kit = kit_of("https://a.fr/", page("", c.body));
    const ChecklistItem& item = kit.checklist[1];
    EXPECT_EQ(item.ok, c.ok) << c.body.substr(0, 40);
    EXPECT_EQ(item.detail, c.ok ? "présent" : "absent — utile si la page se prête à une synthèse");
  }
}

std::string ld(std::string_view json) { return "<script type=\"application/ld+json\">" + std::string(json) + "</script>"; }

TEST(GeoKitChecklist, JsonLdTypes) {
  // Which of BreadcrumbList, WebPage, Organization, FAQPage are found.
  struct Case {
    const char* name;
    std::string head;
    std::vector<bool> found;
  };
  // Together with the outer object of the case and the inner one, 127 arrays make 129 levels.
  std::string deep = std::string(127, '[') + "{\"@type\":\"WebPage\"}" + std::string(127, ']');
  std::string deep_obj;
  for (int i = 0; i < 126; ++i) deep_obj += "{\"a\":";
  // The 126 objects inside the outer one make 127 levels, which are still read, so the depth limit
  // lies between this case and the 129 levels of the arrays.
  std::string ok_depth = deep_obj + "1" + std::string(126, '}');
  // When @graph is present its entries are read instead of the top-level type, so the FAQPage
  // beside it does not count, and a graph that is not an array gives nothing. Type names and the
  // script type are compared exactly. An unreadable block contributes nothing but does not stop
  // its neighbours.
  const std::vector<Case> cases = {
      {"plain", ld(R"({"@type": "WebPage"})"), {false, true, false, false}},
      {"graph", ld(R"({"@type":"FAQPage","@graph":[{"@type":"Organization"},"x",{"@type":"WebPage"}]})"),
       {false, false, true, false}},
      {"graph not array", ld(R"({"@type":"WebPage","@graph":{"@type":"Organization"}})"),
       {false, false, false, false}},
      {"type array", ld(R"({"@type":["WebPage",3,"FAQPage"]})"), {false, true, false, true}},
      {"top-level array", ld(R"([{"@type":"WebPage"}])"), {false, false, false, false}},
      {"iri", ld(R"({"@type":"https://schema.org/WebPage"})"), {false, false, false, false}},
      {"case", ld(R"({"@type":"webpage"})"), {false, false, false, false}},
      {"malformed", ld(R"({"@type":"WebPage",})"), {false, false, false, false}},
      {"trailing", ld(R"({"@type":"WebPage"} x)"), {false, false, false, false}},
      {"white space", ld(" \n{\"@type\":\"BreadcrumbList\"}\n "), {true, false, false, false}},
      {"two blocks", ld(R"({"@type":"WebPage"})") + ld("oops") + ld(R"({"@type":"Organization"})"),
       {false, true, true, false}},
      {"type with parameters",
       R"(<script type="application/ld+json; charset=utf-8">{"@type":"WebPage"}</script>)",
       {false, false, false, false}},
      {"type upper case", R"(<script type="Application/ld+json">{"@type":"WebPage"}</script>)",
       {false, false, false, false}},
      {"in body", "</head><body>" + ld(R"({"@type":"FAQPage"})"), {false, false, false, true}},
      {"byte order mark", ld("\xEF\xBB\xBF{\"@type\":\"WebPage\"}"), {false, false, false, false}},
      {"deep arrays", ld("{\"@type\":\"WebPage\",\"x\":" + deep + "}"), {false, false, false, false}},
      {"126 nested objects read", ld("{\"@type\":\"WebPage\",\"x\":" + ok_depth + "}"), {false, true, false, false}},
      {"escaped type", ld(R"({"@type":"Web\u0050age"})"), {false, true, false, false}},
  };
  for (const auto& c : cases) {
    const GeoKitReport kit = kit_of("https://a.fr/", page(c.head));
    std::vector<bool> found;
    // Items 2 to 5 hold the schemas in the same order as the found list.
    for (std::size_t i = 2; i < 6; ++i) found.push_back(kit.checklist[i].ok);
    EXPECT_EQ(found, c.found) << c.name;
  }
  const GeoKitReport none = kit_of("https://a.fr/", page(""));
  EXPECT_EQ(none.checklist[2].detail, "absent — généré ci-dessous");
  // A breadcrumb is among the generated blocks and FAQPage is not, so this text gives a condition
  // where the other points to the output below.
  EXPECT_EQ(none.checklist[5].detail, "absent — à ajouter seulement si une FAQ est visible");
  EXPECT_EQ(none.checklist[5].check, "Schema FAQPage");
  EXPECT_EQ(none.checklist[5].impact, "questions/réponses visibles uniquement");
}

TEST(GeoKitScore, CountsSixItems) {
  // One graph entry carries the four types and so satisfies four items at once; the title and the
  // summary in the body make six.
  const std::string all = "<title>Court</title>" + ld(R"({"@graph":[{"@type":["BreadcrumbList","WebPage",
      "Organization","FAQPage"]}]})");
  const GeoKitReport full = kit_of("https://a.fr/", page(all, "<p>TL;DR</p>"), false);
  EXPECT_EQ(full.score_kit, 100);
  // The llms.txt flag does not move the score: the result is 100 with and without the file.
  EXPECT_EQ(kit_of("https://a.fr/", page(all, "<p>TL;DR</p>"), true).score_kit, 100);
  // One item of six is 16.7 and rounds to 17, two are 33.3 and give 33, five are 83.3 and give 83.
  EXPECT_EQ(kit_of("https://a.fr/", page("<title>T</title>"), true).score_kit, 17);
  EXPECT_EQ(kit_of("https://a.fr/", page(""), true).score_kit, 0);
  EXPECT_EQ(kit_of("https://a.fr/", page("<title>T</title>" + ld(R"({"@type":"WebPage"})"))).score_kit, 33);
  EXPECT_EQ(kit_of("https://a.fr/", page(all)).score_kit, 83);
  const ChecklistItem& llms = full.checklist[6];
  EXPECT_EQ(llms.check, "llms.txt (optionnel)");
  EXPECT_FALSE(llms.ok);
  EXPECT_EQ(llms.detail, "absent — sans pénalité; Google Search l'ignore");
  EXPECT_EQ(llms.impact, "proposition non standardisée; aucun point");
  EXPECT_EQ(llms.scored, std::optional<bool>(false));
  // Empty HTML still gives the whole checklist, so the seventh item can be read.
  EXPECT_EQ(kit_of("https://a.fr/", "", true).checklist[6].detail, "présent");
  EXPECT_EQ(full.score_type, "heuristic_technical_readiness");
  EXPECT_EQ(full.llm_calls, 0u);
  EXPECT_TRUE(full.success);
}

TEST(GeoKitClock, GeneratedAtAndDate) {
  const GeoKitReport kit = kit_of("https://a.fr/p", page(""));
  // The fraction has six digits, and UTC is written as an offset, not as Z.
  EXPECT_EQ(kit.generated_at, "2026-03-01T09:05:07.004200+00:00");
  EXPECT_NE(kit.schemas.webpage.find("\"dateModified\": \"2026-03-01\""), std::string::npos);
  const GeoKitReport now = build_geo_kit("https://a.fr/p", "", false, std::nullopt);
  // The real clock runs here, so the test looks at the shape alone. The 19 characters up to the
  // seconds, a dot with six digits and a six-character offset make 32, so the fraction must appear
  // even when it is zero.
  ASSERT_EQ(now.generated_at.size(), 32u);
  EXPECT_EQ(now.generated_at.substr(19, 1), ".");
  EXPECT_TRUE(now.generated_at.ends_with("+00:00"));
}

TEST(GeoKitLlms, MinimalPage) {
  EXPECT_EQ(kit_of("https://www.a.fr/x", page("<title>Mon Site</title>")).llms_txt,
            "# Mon Site\n\n## Contact\n- Site : https://www.a.fr\n");
}

// The "## Pages clés" lines of a page with these anchors.
std::vector<std::string> key_pages(std::string_view url, std::string_view anchors) {
  const std::string llms = kit_of(url, page("<title>S</title>", anchors)).llms_txt;
  std::vector<std::string> out;
  const std::size_t start = llms.find("## Pages clés\n");
  // No section means that no link was kept, which the cases state as an empty list.
  if (start == std::string::npos) return out;
  std::size_t pos = start + std::string("## Pages clés\n").size();
  // Entries run up to the blank line before the contact section. The loop relies on a line feed
  // after each entry to find where the next one starts.
  while (pos < llms.size() && llms[pos] == '-') {
    const std::size_t end = llms.find('\n', pos);
    out.push_back(llms.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// Links are kept in page order, ten at most, when they lead to a path other than the root on the
// same site. Paths are compared without query and trailing slash, and the first link to a path
// wins. A link refused for its short text does not take the path, so a later link to it can still
// enter.
TEST(GeoKitLlms, KeyPages) {
  struct Case {
    const char* name;
    std::string url;
    std::string anchors;
    std::vector<std::string> lines;
  };
  std::string eleven;
  // One link more than the limit, so "Page 10" must be missing from the expected list.
  for (int i = 0; i < 11; ++i) eleven += "<a href=\"/p" + std::to_string(i) + "\">Page " + std::to_string(i) + "</a>";
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back("- [Page " + std::to_string(i) + "](https://a.fr/p" + std::to_string(i) + ")");
  const std::vector<Case> cases = {
      {"one path", "https://a.fr/", R"(<a href="#top">Haut</a><a href="/">Accueil</a><a href="/blog/">Blog</a><a href="/blog">Blog bis</a>)",
       {"- [Blog](https://a.fr/blog/)"}},
      {"ten at most", "https://a.fr/", eleven, ten},
      {"short text skipped, path kept free", "https://a.fr/",
       R"(<a href="/x">OK</a><a href="/x">Le x</a>)", {"- [Le x](https://a.fr/x)"}},
      {"text trimmed and joined", "https://a.fr/", "<a href=\"/x\">  Le <b>grand</b>\n x </a>",
       {"- [Le grand x](https://a.fr/x)"}},
      {"text cut to 60", "https://a.fr/", "<a href=\"/x\">" + std::string(70, 't') + "</a>",
       {"- [" + std::string(60, 't') + "](https://a.fr/x)"}},
      {"other hosts", "https://a.fr/", R"(<a href="https://b.fr/x">Ailleurs</a><a href="https://sub.a.fr/x">Sous-domaine</a>)", {}},
      {"www removed on both sides", "https://www.a.fr/",
       R"(<a href="https://a.fr/x">Sans www</a><a href="//www.a.fr/y">Avec www</a><a href="HTTPS://WWW.A.FR/z">Capitales</a>)",
       {"- [Sans www](https://a.fr/x)", "- [Avec www](https://www.a.fr/y)", "- [Capitales](https://www.a.fr/z)"}},
      {"resolved against the origin", "https://a.fr/blog/post/", R"(<a href="suite">Suite</a><a href="../haut">Haut</a>)",
       {"- [Suite](https://a.fr/suite)", "- [Haut](https://a.fr/haut)"}},
      {"query kept, fragment skipped", "https://a.fr/",
       R"(<a href="/q?x=1&amp;y=2">Requête</a><a href="/f#s">Fragment</a><a href="/e#">Vide</a>)",
       {"- [Requête](https://a.fr/q?x=1&y=2)", "- [Vide](https://a.fr/e#)"}},
      {"duplicate path", "https://a.fr/", R"(<a href="/d">Premier</a><a href="/d/?x">Second</a>)",
       {"- [Premier](https://a.fr/d)"}},
      {"long path", "https://a.fr/", "<a href=\"/" + std::string(60, 'p') + "\">Long</a><a href=\"/" +
                                         std::string(59, 'p') + "/\">Juste</a>",
       {"- [Juste](https://a.fr/" + std::string(59, 'p') + "/)"}},
      {"ports", "https://a.fr/", R"(<a href="https://a.fr:443/d">Défaut</a><a href="https://a.fr:8443/e">Autre</a>)",
       {"- [Défaut](https://a.fr/d)"}},
      {"page host with port", "https://a.fr:8443/", R"(<a href="/d">Page</a><a href="https://a.fr/e">Sans</a>)",
       {"- [Page](https://a.fr:8443/d)"}},
      {"other schemes", "https://a.fr/",
       R"x(<a href="mailto:x@a.fr">Mail</a><a href="javascript:void(0)">Script</a><a href="http://a.fr/h">Http</a>)x",
       {"- [Http](http://a.fr/h)"}},
      {"no href", "https://a.fr/", R"(<a name="x">Ancre</a><a href="">Vide</a>)", {}},
      {"dot segments and encoding", "https://a.fr/", R"(<a href="/a/./b/../c d">Espace</a><a href="/é">Accent</a>)",
       {"- [Espace](https://a.fr/a/c%20d)", "- [Accent](https://a.fr/%C3%A9)"}},
      {"backslashes", "https://a.fr/", R"(<a href="\b\c">Barres</a>)", {"- [Barres](https://a.fr/b/c)"}},
      {"unresolvable", "https://a.fr/", R"(<a href="https://a b/x">Espace</a><a href="https://a.fr:99999/x">Port</a>)", {}},
      {"unparsable origin", "https://a..fr%/", R"(<a href="/x">Lien</a>)", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_pages(c.url, c.anchors), c.lines) << c.name;
  }
}

TEST(GeoKitLlms, DescriptionAndHeadings) {
  // The page ends up with eleven h2 elements, but six lines come out: the two headings with text,
  // the blank one, which takes a place, and Sujet 1 to 3. The empty heading added last lies beyond
  // that cut.
  std::string h2s;
  for (int i = 1; i <= 7; ++i) h2s += "<h2>Sujet " + std::to_string(i) + "</h2>";
  h2s += "<h2></h2>";
  const std::string html = page(R"(<title>Site</title><meta name="description" content="  Une description.  ">)",
                                "<h2>Le <em>premier</em></h2><h2>" + std::string(90, 'h') + "</h2><h2> </h2>" + h2s);
  EXPECT_EQ(kit_of("https://a.fr/", html).llms_txt,
            "# Site\n\n> Une description.\n\n## Sujets couverts\n- Le premier\n- " + std::string(80, 'h') +
                "\n- \n- Sujet 1\n- Sujet 2\n- Sujet 3\n\n## Contact\n- Site : https://a.fr\n");
}

TEST(GeoKitJsonLd, OrganizationBlock) {
  // Keys keep a fixed order with one space of indent a level, quotes and backslashes are escaped,
  // and accented letters stay as they are. Description and logo are left out when absent, not
  // written as null. The sameAs entries are placeholders for the user to replace.
  EXPECT_EQ(organization_json_ld("https://a.fr/#org", "Mon \"Site\" \\ é", "https://a.fr/", std::nullopt,
                                 std::nullopt),
            "<script type=\"application/ld+json\">\n"
            "{\n"
            " \"@context\": \"https://schema.org\",\n"
            " \"@type\": \"Organization\",\n"
            " \"@id\": \"https://a.fr/#org\",\n"
            " \"name\": \"Mon \\\"Site\\\" \\\\ é\",\n"
            " \"url\": \"https://a.fr/\",\n"
            " \"sameAs\": [\n"
            "  \"REMPLACEZ: URL LinkedIn\",\n"
            "  \"REMPLACEZ: URL X/Twitter\"\n"
            " ]\n"
            "}\n"
            "</script>");
  // When given, the two optional keys stand between url and sameAs.
  const std::string with = organization_json_ld("o", "n", "h", std::string("d"), std::string("l"));
  EXPECT_NE(with.find(" \"url\": \"h\",\n \"description\": \"d\",\n \"logo\": \"l\",\n \"sameAs\": ["),
            std::string::npos);
}

TEST(GeoKitJsonLd, PageBlock) {
  // The modification date comes from the caller, while the publication date stays a placeholder to
  // be filled in by hand. The link to the organization is by identifier, so the last argument has
  // to equal the @id of the organization block for the two to connect.
  EXPECT_EQ(page_json_ld("https://a.fr/p", "Page\t1", "2026-03-01", "https://a.fr/#org"),
            "<script type=\"application/ld+json\">\n"
            "{\n"
            " \"@context\": \"https://schema.org\",\n"
            " \"@type\": \"WebPage\",\n"
            " \"url\": \"https://a.fr/p\",\n"
            " \"name\": \"Page\\t1\",\n"
            " \"datePublished\": \"REMPLACEZ: date de publication réelle (AAAA-MM-JJ)\",\n"
            " \"dateModified\": \"2026-03-01\",\n"
            " \"inLanguage\": \"fr\",\n"
            " \"isPartOf\": {\n"
            "  \"@id\": \"https://a.fr/#org\"\n"
            " }\n"
            "}\n"
            "</script>");
}

TEST(GeoKitJsonLd, BreadcrumbBlock) {
  // The position is written as a number, not as a string.
  EXPECT_EQ(breadcrumb_json_ld({{1, "Accueil", "https://a.fr/"}}),
            "<script type=\"application/ld+json\">\n"
            "{\n"
            " \"@context\": \"https://schema.org\",\n"
            " \"@type\": \"BreadcrumbList\",\n"
            " \"itemListElement\": [\n"
            "  {\n"
            "   \"@type\": \"ListItem\",\n"
            "   \"position\": 1,\n"
            "   \"name\": \"Accueil\",\n"
            "   \"item\": \"https://a.fr/\"\n"
            "  }\n"
            " ]\n"
            "}\n"
            "</script>");
  // An empty list is written as a pair of brackets on one line, not spread over two.
  EXPECT_EQ(breadcrumb_json_ld({}),
            "<script type=\"application/ld+json\">\n{\n \"@context\": \"https://schema.org\",\n"
            " \"@type\": \"BreadcrumbList\",\n \"itemListElement\": []\n}\n</script>");
}

TEST(GeoKitJsonLd, PageTextsCannotCloseTheScriptElement) {
  // An HTML parser ends a script element at the first closing script tag, even inside a JSON
  // string. The slash after an opening angle bracket is therefore written with a backslash, which
  // JSON reads back as a plain slash. The opening tag inside the name stays as it is.
  const std::string block = page_json_ld("https://a.fr/</script>", "</script><script>alert(1)</script>", "d", "o");
  EXPECT_NE(block.find(" \"name\": \"<\\/script><script>alert(1)<\\/script>\",\n"), std::string::npos) << block;
  EXPECT_NE(block.find(" \"url\": \"https://a.fr/<\\/script>\",\n"), std::string::npos);
  // Only the closing tag of the block itself remains.
  EXPECT_EQ(block.find("</"), block.size() - std::string("</script>").size());
  // The title holds references, so the closing tag appears only once they are decoded; the
  // escaping has to work on the decoded text.
  const GeoKitReport kit = kit_of("https://a.fr/p", page("<title>&lt;/script&gt; | Mon Site</title>"));
  // The closing tag has 9 characters, so its first occurrence must be at the very end of the
  // block.
  EXPECT_EQ(kit.schemas.webpage.find("</script>"), kit.schemas.webpage.size() - 9);
  EXPECT_EQ(kit.schemas.breadcrumb.find("</script>"), kit.schemas.breadcrumb.size() - 9);
  EXPECT_NE(kit.schemas.webpage.find("\"name\": \"<\\/script> | Mon Site\""), std::string::npos);
}

TEST(GeoKitJsonLd, InputsFromThePage) {
  struct Case {
    std::string url;
    std::size_t crumbs;
  };
  // A second crumb is added when the URL has a path of more than slashes. Query and fragment do
  // not count, and intermediate segments get no crumb of their own: /blog/post/ gives two, not
  // three.
  const std::vector<Case> cases = {
      {"https://a.fr", 1}, {"https://a.fr/", 1}, {"https://a.fr?x=1", 1}, {"https://a.fr/?x=1", 1},
      {"https://a.fr#/blog", 1}, {"https://a.fr//", 1}, {"https://a.fr/blog/post/", 2}, {"a.fr/b", 2},
  };
  for (const auto& c : cases) {
    const GeoKitReport kit = kit_of(c.url, page("<title>Titre</title>"));
    const auto& b = kit.schemas.breadcrumb;
    std::size_t n = 0;
    // The search restarts one character after a hit, which counts one occurrence for each crumb.
    for (std::size_t p = b.find("\"ListItem\""); p != std::string::npos; p = b.find("\"ListItem\"", p + 1)) ++n;
    EXPECT_EQ(n, c.crumbs) << c.url;
  }
  // The same title is cut to two lengths: 50 characters in the breadcrumb and 110 in the page
  // block. The relative image resolves against the origin, so /blog/post/ is absent from the logo
  // address. A blank description leaves its key out.
  const GeoKitReport kit = kit_of("https://a.fr/blog/post/", page("<title>" + std::string(120, 't') + "</title>"
                                                                   R"(<meta property="og:image" content="img/c.png">)"
                                                                   R"(<meta name="description" content="   ">)"));
  EXPECT_NE(kit.schemas.breadcrumb.find("\"name\": \"" + std::string(50, 't') + "\",\n   \"item\": \"https://a.fr/blog/post/\""),
            std::string::npos);
  EXPECT_NE(kit.schemas.webpage.find("\"name\": \"" + std::string(110, 't') + "\","), std::string::npos);
  EXPECT_NE(kit.schemas.organization.find("\"logo\": \"https://a.fr/img/c.png\""), std::string::npos);
  EXPECT_EQ(kit.schemas.organization.find("description"), std::string::npos);
  // No title: the page name is the site name; an unresolvable image is kept as written.
  const GeoKitReport bare = kit_of("https://a.fr/x", page(R"(<meta property="og:image" content="https://a b/c.png">)"));
  EXPECT_NE(bare.schemas.webpage.find("\"name\": \"a.fr\""), std::string::npos);
  EXPECT_NE(bare.schemas.organization.find("\"logo\": \"https://a b/c.png\""), std::string::npos);
}

// A page exercising every part of the kit.
const char* const kFixtureUrl = "https://www.exemple.fr/blog/guide-geo/";
// Three of the four schema types are present, so the breadcrumb is the one scored item missing and
// the score is five of six, 83. Two of the four links stay on the site; the others lead to another
// host and to the page itself, and drop out.
const char* const kFixtureHtml = R"(<!doctype html><html><head>
<title>Guide GEO | Exemple</title>
<meta name="description" content="  Un guide « pratique » du GEO.  ">
<meta property="og:image" content="/img/cover.png">
<script type="application/ld+json">{"@context":"https://schema.org","@graph":[{"@type":"Organization"},{"@type":["WebPage","FAQPage"]}]}</script>
</head><body>
<p>En bref : tout sur le GEO.</p>
<h2>Pourquoi</h2><h2>Comment <em>faire</em></h2>
<a href="/blog/">Le blog</a>
<a href="https://exemple.fr/contact">Contact</a>
<a href="https://autre.fr/x">Ailleurs</a>
<a href="#top">Haut</a>
</body></html>)";
// GPTBot has its own group and is blocked, while the other eight agents fall to the star group.
const char* const kFixtureRobots = "User-agent: GPTBot\nDisallow: /\n\nUser-agent: *\nAllow: /\n";

// Builds a new kit on each call, so the output tests share no state through it.
GeoKitReport fixture_kit() { return kit_of(kFixtureUrl, kFixtureHtml, false, std::string(kFixtureRobots)); }

// The text is compared as a whole, so spacing and the final line feed count. Bot names are padded
// to 17 columns, two more than the 15 of Google-Extended. The title has 19 characters, and the
// item outside the score is marked at the end of its line.
const char* const kFixtureConsole = R"fx(Kit GEO — https://www.exemple.fr/blog/guide-geo/
Site       Exemple
Score kit  83 / 100   (heuristic_technical_readiness, 0 appel LLM)

Robots IA (robots.txt trouvé)
  GPTBot           BLOQUÉ
  ChatGPT-User     autorisé
  ClaudeBot        autorisé
  Claude-Web       autorisé
  anthropic-ai     autorisé
  PerplexityBot    autorisé
  Google-Extended  autorisé
  CCBot            autorisé
  Bytespider       autorisé

Checklist
  [OK] Title ≤ 60 caractères : 19 caractères
  [OK] Bloc TL;DR / EN BREF en haut de page : présent
  [—] Schema BreadcrumbList : absent — généré ci-dessous
  [OK] Schema WebPage : présent
  [OK] Schema Organization : présent
  [OK] Schema FAQPage : présent
  [—] llms.txt (optionnel) : absent — sans pénalité; Google Search l'ignore  (non noté)

--- llms.txt proposé ---
# Exemple

> Un guide « pratique » du GEO.

## Sujets couverts
- Pourquoi
- Comment faire

## Pages clés
- [Le blog](https://www.exemple.fr/blog/)
- [Contact](https://exemple.fr/contact)

## Contact
- Site : https://www.exemple.fr

--- JSON-LD Organization ---
<script type="application/ld+json">
{
 "@context": "https://schema.org",
 "@type": "Organization",
 "@id": "https://www.exemple.fr/#org",
 "name": "Exemple",
 "url": "https://www.exemple.fr/",
 "description": "Un guide « pratique » du GEO.",
 "logo": "https://www.exemple.fr/img/cover.png",
 "sameAs": [
  "REMPLACEZ: URL LinkedIn",
  "REMPLACEZ: URL X/Twitter"
 ]
}
</script>
--- JSON-LD WebPage ---
<script type="application/ld+json">
{
 "@context": "https://schema.org",
 "@type": "WebPage",
 "url": "https://www.exemple.fr/blog/guide-geo/",
 "name": "Guide GEO | Exemple",
 "datePublished": "REMPLACEZ: date de publication réelle (AAAA-MM-JJ)",
 "dateModified": "2026-03-01",
 "inLanguage": "fr",
 "isPartOf": {
  "@id": "https://www.exemple.fr/#org"
 }
}
</script>
--- JSON-LD BreadcrumbList ---
<script type="application/ld+json">
{
 "@context": "https://schema.org",
 "@type": "BreadcrumbList",
 "itemListElement": [
  {
   "@type": "ListItem",
   "position": 1,
   "name": "Accueil",
   "item": "https://www.exemple.fr/"
  },
  {
   "@type": "ListItem",
   "position": 2,
   "name": "Guide GEO | Exemple",
   "item": "https://www.exemple.fr/blog/guide-geo/"
  }
 ]
}
</script>
)fx";

TEST(GeoKitOutput, ConsoleTextMatchesFixture) {
  EXPECT_EQ(print_geo_kit(fixture_kit()), kFixtureConsole);
}

TEST(GeoKitOutput, ConsoleWithoutRobotsFile) {
  const std::string text = print_geo_kit(kit_of("https://a.fr/", page("")));
  // An absent robots.txt changes the heading alone: the bots are still listed, as allowed.
  EXPECT_NE(text.find("Robots IA (robots.txt absent)\n  GPTBot           autorisé\n"), std::string::npos);
  EXPECT_EQ(text.find("BLOQUÉ"), std::string::npos);
  EXPECT_NE(text.find("  [—] Title ≤ 60 caractères : title absent\n"), std::string::npos);
  EXPECT_NE(text.find("Score kit  0 / 100   ("), std::string::npos);
}

TEST(GeoKitOutput, DashboardJson) {
  const auto j = geo_kit_json(fixture_kit());
  // The result may hold an error, so the test stops here before reading a value that does not
  // exist.
  ASSERT_TRUE(j.ok());
  // Written out in ascending byte order of keys at every level.
  EXPECT_TRUE(value_to_compact_json(*j).starts_with(R"({"checklist":[{"check":"Title ≤ 60 caractères","detail":"19)"));
  std::vector<std::string> keys;
  for (auto it = j->begin(); it != j->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"checklist", "generated_at", "llm_calls", "llms_txt", "robots", "schemas",
                                            "score_kit", "score_type", "site_name", "success", "url"}));
  std::vector<std::string> bots;
  for (auto it = (*j)["robots"]["bots"].begin(); it != (*j)["robots"]["bots"].end(); ++it) bots.push_back(it.key());
  // Byte order puts capitals before small letters, so anthropic-ai comes last, and the hyphen
  // before letters, so Claude-Web precedes ClaudeBot. The order of KIT_BOT_AGENTS is lost in this
  // form.
  EXPECT_EQ(bots, (std::vector<std::string>{"Bytespider", "CCBot", "ChatGPT-User", "Claude-Web", "ClaudeBot", "GPTBot",
                                            "Google-Extended", "PerplexityBot", "anthropic-ai"}));
  EXPECT_EQ((*j)["robots"]["bots"]["GPTBot"], "blocked");
  EXPECT_EQ((*j)["robots"]["all_allowed"], false);
  EXPECT_EQ((*j)["robots"]["robots_txt_found"], true);
  const auto& list = (*j)["checklist"];
  ASSERT_EQ(list.size(), 7u);
  // The key is left out of the six scored items, so a missing key stands for a scored one.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_FALSE(list[i].contains("scored")) << i;
  EXPECT_EQ(list[6]["scored"], false);
  EXPECT_EQ((*j)["llm_calls"], 0u);
  // The comparison with zero would pass for a signed number too, so the stored type is checked
  // separately.
  EXPECT_TRUE((*j)["llm_calls"].is_number_unsigned());
  EXPECT_EQ((*j)["score_kit"], 83);
  std::vector<std::string> schema_keys;
  for (auto it = (*j)["schemas"].begin(); it != (*j)["schemas"].end(); ++it) schema_keys.push_back(it.key());
  EXPECT_EQ(schema_keys, (std::vector<std::string>{"breadcrumb", "organization", "webpage"}));
}

TEST(GeoKitOutput, ConsoleJsonDocument) {
  const GeoKitReport kit = fixture_kit();
  const auto text = write_geo_kit_json(kit);
  ASSERT_TRUE(text.ok());
  const std::string& t = *text;
  // Unlike the dashboard form, this one is not sorted: the bots follow KIT_BOT_AGENTS and success
  // comes first, with two spaces of indent a level.
  EXPECT_TRUE(t.starts_with("{\n  \"success\": true,\n  \"url\": \"https://www.exemple.fr/blog/guide-geo/\",\n"
                            "  \"site_name\": \"Exemple\",\n  \"robots\": {\n    \"robots_txt_found\": true,\n"
                            "    \"bots\": {\n      \"GPTBot\": \"blocked\",\n      \"ChatGPT-User\": \"allowed\",\n"))
      << t;
  EXPECT_NE(t.find("      \"Bytespider\": \"allowed\"\n    },\n    \"all_allowed\": false\n  },\n  \"checklist\": [\n"),
            std::string::npos);
  EXPECT_NE(t.find("    {\n      \"check\": \"Title ≤ 60 caractères\",\n      \"ok\": true,\n      \"detail\": \"19 "
                   "caractères\",\n      \"impact\": \"signal SEO descriptif\"\n    },\n"),
            std::string::npos);
  // Line feeds inside the proposed llms.txt are escaped, so the value stays on one line of the
  // document. The seventh item is the one that carries the scored key.
  EXPECT_NE(t.find("      \"impact\": \"proposition non standardisée; aucun point\",\n      \"scored\": false\n    }\n  ],\n"
                   "  \"score_kit\": 83,\n  \"score_type\": \"heuristic_technical_readiness\",\n  \"llms_txt\": \"# "
                   "Exemple\\n\\n> Un guide"),
            std::string::npos);
  EXPECT_NE(t.find("  \"schemas\": {\n    \"organization\": \"<script type=\\\"application/ld+json\\\">\\n{\\n "
                   "\\\"@context\\\""),
            std::string::npos);
  // The text ends at the closing brace, without a line feed.
  EXPECT_TRUE(t.ends_with("  },\n  \"generated_at\": \"2026-03-01T09:05:07.004200+00:00\",\n  \"llm_calls\": 0\n}"));
}

TEST(GeoKitOutput, Failure) {
  const GeoKitFailure f = geo_kit_failure("site injoignable", std::string("fetch failed: x"));
  EXPECT_FALSE(f.success);
  EXPECT_EQ(f.error, "site injoignable");
  EXPECT_EQ(f.reason, std::optional<std::string>("fetch failed: x"));
  const auto text = write_failure_json(f);
  ASSERT_TRUE(text.ok());
  // The reason stays in the struct for the caller but is not written to the JSON, which holds the
  // message alone.
  EXPECT_EQ(*text, "{\n  \"success\": false,\n  \"error\": \"site injoignable\"\n}");
  EXPECT_EQ(geo_kit_failure("m", std::nullopt).reason, std::nullopt);
}

TEST(GeoKitHostile, DeepOrHugePagesStillBuild) {
  std::string deep;
  // The elements are never closed, so each nests in the one before. A tree walk that recursed once
  // a level could run out of stack at this depth.
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  deep += "<h2>Fond</h2>";
  const GeoKitReport a = kit_of("https://a.fr/", page("<title>Profond | Site</title>", deep));
  EXPECT_EQ(a.site_name, "Site");
  std::string many;
  // Seven different paths stay below the limit of ten, so the list never fills and the builder
  // cannot stop early: the later links still have to be recognised as duplicates.
  for (int i = 0; i < 20000; ++i) many += "<a href=\"/p" + std::to_string(i % 7) + "\">lien</a>";
  const GeoKitReport b = kit_of("https://a.fr/", page("", many));
  EXPECT_NE(b.llms_txt.find("## Pages clés\n"), std::string::npos);
  std::string robots;
  // Over two megabytes of groups for other agents stand before the star group, so the expected
  // verdict needs the body to be read to its end.
  for (int i = 0; robots.size() < 2 * 1024 * 1024; ++i) robots += "User-agent: bot" + std::to_string(i) + "\nAllow: /\n";
  robots += "User-agent: *\nDisallow: /\n";
  EXPECT_EQ(verdicts(kit_robots(robots)), kAllBlocked);
  // The length is given because the literal holds a zero byte, which would otherwise end the
  // string; 26 counts that byte and the x after it. The invalid bytes stand before the separator,
  // so the last piece of the title is unaffected.
  const GeoKitReport c = kit_of("https://a.fr/", std::string("\xff\xfe<title>\xc3 | Nom</title>\0x", 26));
  EXPECT_EQ(c.site_name, "Nom");
}

}  // namespace
}  // namespace vx
