// The network subcommands against a real site, with the unmodified program
// and its production guard, inside a network namespace of their own (see
// support/site_namespace.hpp). Where namespaces cannot be made (no
// privilege), the tests skip.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <regex>
#include <sstream>

#include "support/site_namespace.hpp"

namespace {

using namespace vx::test;
using ordered = nlohmann::ordered_json;

// Has no trailing slash: the stored origin is printed in this form, and tests append "/" or a path
// to get a page URL.
const std::string SITE = "http://site.example";

// ordered_json keeps keys in the order they appear in the text, so comparing this vector checks
// which keys are present and also their order. With plain nlohmann::json the keys would come back
// sorted and the order would go untested.
std::vector<std::string> keys_of(const ordered& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The script runs once for the whole suite and the tests only read what its named steps recorded,
// so they can run in any order. The expected ids and snapshot numbers depend on the order of steps
// inside the script.
class SiteInNamespace : public SiteNamespaceSuite<SiteInNamespace> {
 protected:
  // gtest calls this once, before the first test of the suite. When there is a skip reason the
  // script is not started, but site_ is still created so that the reason can be read from it.
  static void SetUpTestSuite() {
    site_ = std::make_unique<SiteNamespace>();
    if (site_->skip_reason().empty()) {
      // VX_SOURCE_DIR must expand to a string literal, because both the script path and the
      // SAMPLES setting are formed by joining adjacent literals at compile time.
      site_->run(VX_SOURCE_DIR "/tests/cli/namespace/run_site.sh", {"SAMPLES=" VX_SOURCE_DIR "/samples"});
    }
  }

  // The outcome of one step of the script.
  static Outcome step(const std::string& name) {
    Outcome o;
    const std::string rc = slurp(out_dir() / (name + ".rc"));
    // An empty .rc text gives -1, which no exit status equals, so the status check fails with a
    // readable message. Passing it to std::stoi would throw instead. A trailing newline is
    // harmless, since stoi stops at the first character that is not a digit.
    o.status = rc.empty() ? -1 : std::stoi(rc);
    o.out = slurp(out_dir() / (name + ".out"));
    o.err = slurp(out_dir() / (name + ".err"));
    return o;
  }

  // The requests the server logged during one step: (ms, path).
  static std::vector<std::pair<long, std::string>> requests_of(const std::string& name) {
    return site_->requests_of(name);
  }

  // The polite fetcher starts its requests at least `delay_ms` apart and a
  // request reaches the server after its start, so the k-th arrival of a
  // step comes k delays after the step began at the earliest, whatever each
  // request's own latency.
  static void expect_spaced(const std::string& name, const std::vector<std::pair<long, std::string>>& requests,
                            long delay_ms) {
    // Arrivals are compared with the start of the step, not with each other. With a 200 ms delay,
    // a first request that arrives at 150 and a second at 210 are only 60 ms apart, yet both pass,
    // as their lower bounds are 0 and 200.
    const long t0 = site_->step_start(name);
    for (std::size_t k = 0; k < requests.size(); ++k) {
      EXPECT_GE(requests[k].first - t0, static_cast<long>(k) * delay_ms) << name << ": " << requests[k].second;
    }
  }
};

TEST_F(SiteInNamespace, SystemResolverReadsTheMountedHostsFile) {
  // The address is a public one, so the production guard, which refuses loopback and private
  // destinations, lets the other steps reach the site under this name.
  EXPECT_NE(slurp(out_dir() / "getent.out").find("93.184.216.34"), std::string::npos);
}

TEST_F(SiteInNamespace, AddAndAuditOfAPortfolioSite) {
  Outcome o = step("add");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "site 1  Site Exemple  http://site.example\n");

  o = step("audit1");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // Scores are matched as any digits, while the page count and the contradiction are fixed.
  // regex_match must cover the whole output, so an extra line fails the test. The single
  // contradiction is one key with two values: 2.4.1 on the home page and 2.5.0 on versions.html.
  const std::regex summary(
      "snapshot 1  tech \\d+  contenu \\d+  GEO \\d+  3 pages  1 contradiction\\(s\\)\n"
      "  coh\u00e9rence korvalin\\.version : \\[\\(\"2\\.4\\.1\", \"http://site\\.example/\"\\), "
      "\\(\"2\\.5\\.0\", \"http://site\\.example/versions\\.html\"\\)\\]\n");
  EXPECT_TRUE(std::regex_match(o.out, summary)) << o.out;

  o = step("audit2");
  EXPECT_EQ(o.status, 0) << o.err;
  const ordered outcome = ordered::parse(o.out);
  EXPECT_EQ(keys_of(outcome), (std::vector<std::string>{"site", "snapshot_id", "tech_score", "content_score",
                                                         "geo_score", "pages", "contradictions"}));
  EXPECT_EQ(keys_of(outcome["site"]), (std::vector<std::string>{"id", "name", "origin", "important", "created_at"}));
  // The second audit stores a new snapshot instead of replacing the first. The diff needs both,
  // and the site export below expects number 2.
  EXPECT_EQ(outcome["snapshot_id"], 2);
  EXPECT_EQ(outcome["pages"], 3);
  EXPECT_EQ(outcome["contradictions"][0]["key"], "korvalin.version");
}

TEST_F(SiteInNamespace, DiffMissionsAndVerification) {
  Outcome o = step("diff");
  EXPECT_EQ(o.status, 0) << o.err;
  const ordered diff = ordered::parse(o.out);
  EXPECT_EQ(diff["comparable"], true);
  // Indexed by URL and field so that the lookups below don't depend on the order in which the
  // program lists its changes.
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> changes;
  for (const auto& c : diff["changes"]) {
    changes[{c["url"], c["field"]}] = {c["before"], c["after"]};
  }
  const auto gone = changes.find({SITE + "/gone.html", "http_status"});
  // Must be an ASSERT: the next check dereferences the iterator, which is invalid to do at end().
  ASSERT_NE(gone, changes.end()) << o.out;
  // Values in a change are text whatever the field, so the HTTP status is compared as "200" and
  // "404".
  EXPECT_EQ(gone->second, (std::pair<std::string, std::string>{"200", "404"}));
  const auto title = changes.find({SITE + "/versions.html", "title"});
  ASSERT_NE(title, changes.end()) << o.out;
  EXPECT_EQ(title->second, (std::pair<std::string, std::string>{"Versions", "Versions publi\u00e9es"}));

  // One mission per change and one for the contradiction; none the second time.
  o = step("mission");
  EXPECT_EQ(o.status, 0) << o.err;
  // The count is derived from the diff but the id list is fixed, so the line matches only when the
  // diff holds exactly three changes: 3 + 1 = 4 missions, numbered 1 to 4 in a new database.
  EXPECT_EQ(o.out, std::to_string(diff["changes"].size() + 1) + " mission(s) : [1, 2, 3, 4]\n");
  EXPECT_EQ(step("mission_again").out, "0 mission(s) : []\n");

  // Mission 1 is about the page that went away: 404 while it is gone, then
  // verified once it is back.
  o = step("verify_open");
  EXPECT_EQ(o.status, 0) << o.err;
  // A page that is still missing is a result, not a failure, hence status 0 above. The "." does
  // not match a line break, so the pattern also requires a single line.
  EXPECT_TRUE(std::regex_match(o.out, std::regex("deleted \u2014 .+\n"))) << o.out;
  o = step("verify_back");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(std::regex_match(o.out, std::regex("verified \u2014 .+\n"))) << o.out;
}

TEST_F(SiteInNamespace, ExportsOfASnapshotAndOfAUrl) {
  Outcome o = step("export_site");
  EXPECT_EQ(o.status, 0) << o.err;
  // The match holds iterators into o.out, not copies. Its groups must be read before o is assigned
  // the next step's outcome.
  std::smatch m;
  const std::string dir = (work() / "exports").string();
  // Group 1 is the JSON path, group 2 the file stem nested inside it, and group 3 the Markdown
  // path.
  ASSERT_TRUE(std::regex_match(o.out, m, std::regex("JSON     (.+/(\\d{8}T\\d{6}Z-site\\.example)\\.json)\n"
                                                    "Markdown (.+/\\d{8}T\\d{6}Z-site\\.example\\.md)\n")))
      << o.out;
  // The pattern accepts a folder of any depth; rebuilding the path from the stem proves that the
  // file lies directly in the exports folder.
  EXPECT_EQ(m[1].str(), dir + "/" + m[2].str() + ".json");
  const ordered doc = ordered::parse(slurp(m[1].str()));
  EXPECT_EQ(doc["url"], SITE + "/");
  EXPECT_EQ(doc["export"]["source"]["snapshot_id"], 2) << doc["export"].dump();
  EXPECT_TRUE(fs::is_regular_file(m[3].str()));

  o = step("export_site_json");
  EXPECT_EQ(o.status, 0) << o.err;
  const ordered paths = ordered::parse(o.out);
  EXPECT_EQ(keys_of(paths), (std::vector<std::string>{"report_json", "report_md"}));
  const std::string reports = (work() / "home/.local/share/quelvian/vantorix/reports").string();
  // The added "/" keeps a sibling folder whose name merely begins with "reports" from passing.
  EXPECT_TRUE(paths["report_json"].get<std::string>().starts_with(reports + "/")) << o.out;
  EXPECT_TRUE(fs::is_regular_file(paths["report_md"].get<std::string>()));

  o = step("export_url");
  EXPECT_EQ(o.status, 0) << o.err;
  const ordered live = ordered::parse(o.out);
  const std::string live_json = live["report_json"];
  EXPECT_TRUE(live_json.starts_with((work() / "exports_url").string() + "/")) << live_json;
  EXPECT_TRUE(live_json.ends_with("-site.example.json")) << live_json;
  const ordered live_doc = ordered::parse(slurp(live_json));
  // Comparing the dumps checks the whole object: a live export names its kind and carries no
  // snapshot_id, unlike the stored export above.
  EXPECT_EQ(live_doc["export"]["source"].dump(), ordered::parse(R"({"kind":"live"})").dump())
      << live_doc["export"].dump();
}

TEST_F(SiteInNamespace, ExportOfAUrlSpacesItsRequests) {
  const Outcome o = step("export_polite");
  EXPECT_EQ(o.status, 0) << o.err;
  // The folder's name holds an escape sequence: the printed paths show it
  // replaced.
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos) << o.out;
  // The three bytes are U+FFFD in UTF-8. Only the escape character is replaced, so the harmless
  // rest of the sequence, "[31m", stays visible in the path.
  EXPECT_NE(o.out.find("exports_polite\xEF\xBF\xBD[31m/"), std::string::npos) << o.out;
  // The page and the three site files, spaced by the 200 ms delay.
  const auto requests = requests_of("export_polite");
  // Stops the test here if the count is wrong, since the first element is read next. With four
  // requests the earliest allowed arrivals are 0, 200, 400 and 600 ms.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].second, "/");
  expect_spaced("export_polite", requests, 200);
}

TEST_F(SiteInNamespace, AuditOfAUrl) {
  Outcome o = step("audit_url");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find(SITE + "/"), std::string::npos);
  EXPECT_TRUE(o.out.ends_with("\n"));

  o = step("audit_url_json");
  EXPECT_EQ(o.status, 0) << o.err;
  const ordered report = ordered::parse(o.out);
  EXPECT_EQ(keys_of(report),
            (std::vector<std::string>{"tool", "version", "url", "timestamp", "tech", "content", "geo", "pages_crawled",
                                      "broken_links", "avg_content_score", "page_results"}));
  EXPECT_EQ(report["url"], SITE + "/");
  // --max-pages 3 bounds the pages visited, broken ones included.
  EXPECT_GE(report["pages_crawled"].get<int>(), 1);
  EXPECT_LE(report["pages_crawled"].get<int>(), 3);
  // Each crawled page must have its own result, whichever number within the bounds the crawl
  // reached.
  EXPECT_EQ(report["page_results"].size(), report["pages_crawled"].get<std::size_t>());
}

TEST_F(SiteInNamespace, CrawlAndGeo) {
  Outcome o = step("crawl");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Crawl http://site.example/ \u2014 3 pages, 1 liens cass\u00e9s\n");

  o = step("crawl_json");
  EXPECT_EQ(o.status, 0) << o.err;
  const ordered crawl = ordered::parse(o.out);
  EXPECT_EQ(keys_of(crawl), (std::vector<std::string>{"start", "pages", "broken_links"}));
  // The size is asserted before the element is read, because indexing a const JSON array past its
  // end is undefined behaviour.
  ASSERT_EQ(crawl["pages"].size(), 3u);
  // Page bodies are kept out of the JSON output.
  EXPECT_FALSE(crawl["pages"][0].contains("body"));
  ASSERT_EQ(crawl["broken_links"].size(), 1u);
  EXPECT_EQ(crawl["broken_links"][0]["broken_url"], SITE + "/missing.html");
  EXPECT_EQ(crawl["broken_links"][0]["status_code"], 404);

  o = step("geo_json");
  EXPECT_EQ(o.status, 0) << o.err;
  const ordered geo = ordered::parse(o.out);
  EXPECT_EQ(geo["method"], "geo-readiness-2026-09");
  // Compared as a whole array, so an additional blocked bot would fail the test as well as a
  // missing one.
  EXPECT_EQ(geo["ai_bots_blocked"], ordered::parse(R"(["GPTBot"])"));
  EXPECT_EQ(geo["has_llms_txt"], true);
  // The text and JSON forms come from two separate runs, so this also requires the score to be the
  // same from one run to the next.
  EXPECT_EQ(step("geo").out, "GEO " + std::to_string(geo["score"].get<int>()) + " / 100\n");

  o = step("geo_404");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "vantorix: HTTP 404\n");
}

// The text report shows a page title without the controls it holds; the
// JSON report keeps them, escaped.
TEST_F(SiteInNamespace, AuditOfAPageWithTerminalControlsInItsTitle) {
  Outcome o = step("audit_hostile");
  EXPECT_EQ(o.status, 0) << o.err;
  // Three controls (escape, bell, escape) become one U+FFFD each. The length is that of the
  // original title, controls included: 1 + 1 + 3 + 5 + 1 + 1 + 4 + 3 = 19.
  EXPECT_NE(o.out.find("T\uFFFD]0;PWNED\uFFFD\uFFFD[31mRED (19 chars)\n"), std::string::npos) << o.out;
  for (const char control : {'\x1b', '\x07', '\r'}) EXPECT_EQ(o.out.find(control), std::string::npos) << o.out;

  o = step("audit_hostile_json");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("T\\u001b]0;PWNED\\u0007\\u001b[31mRED (19 chars)"), std::string::npos) << o.out;
  EXPECT_EQ(ordered::parse(o.out)["tech"]["checks"]["title"]["detail"], "T\x1b]0;PWNED\x07\x1b[31mRED (19 chars)");
}

TEST_F(SiteInNamespace, GeoKit) {
  Outcome o = step("geokit");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("Kit GEO \u2014 http://site.example/\n")) << o.out;

  // Page, llms.txt and robots.txt, spaced by the delay (300 ms).
  const auto requests = requests_of("geokit");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].second, "/");
  EXPECT_EQ(requests[1].second, "/llms.txt");
  // The order of the three requests is part of the expectation, not just their number. Their
  // earliest arrivals are 0, 300 and 600 ms.
  EXPECT_EQ(requests[2].second, "/robots.txt");
  expect_spaced("geokit", requests, 300);

  o = step("geokit_json");
  EXPECT_EQ(o.status, 0) << o.err;
  const ordered kit = ordered::parse(o.out);
  EXPECT_EQ(keys_of(kit), (std::vector<std::string>{"success", "url", "site_name", "robots", "checklist", "score_kit",
                                                     "score_type", "llms_txt", "schemas", "generated_at",
                                                     "llm_calls"}));
  EXPECT_EQ(kit["site_name"], "Site Exemple");
  EXPECT_EQ(kit["robots"]["bots"]["GPTBot"], "blocked");
  // One blocked bot is enough to make this false.
  EXPECT_EQ(kit["robots"]["all_allowed"], false);
  EXPECT_EQ(kit["llm_calls"], 0);

  o = step("geokit_404");
  EXPECT_EQ(o.status, 1);
  // With JSON output a failure is reported twice: as an object on standard output for programs,
  // and as the usual error line on standard error.
  EXPECT_EQ(o.out, "{\n  \"success\": false,\n  \"error\": \"Le site r\u00e9pond 404 \u2014 v\u00e9rifiez l'URL\"\n}\n");
  EXPECT_EQ(o.err, "vantorix: Le site r\u00e9pond 404 \u2014 v\u00e9rifiez l'URL\n");

  // "  site.example  " is trimmed and read as https://site.example, whose port
  // 443 is closed: unreachable, with the fetch error as the reason.
  o = step("geokit_https");
  EXPECT_EQ(o.status, 1);
  const std::string unreachable =
      "Site injoignable \u2014 v\u00e9rifiez le format de votre URL (https://www.example.com)";
  EXPECT_EQ(o.out, "{\n  \"success\": false,\n  \"error\": \"" + unreachable + "\"\n}\n");
  // Only the start and the end are compared, because the text of the fetch error between the
  // parentheses is not fixed here.
  EXPECT_TRUE(o.err.starts_with("vantorix: " + unreachable + " (fetch failed: ")) << o.err;
  EXPECT_TRUE(o.err.ends_with(")\n")) << o.err;
  // The server's log has nothing for this step, so there was no fallback to plain http, which
  // would have reached the site.
  EXPECT_TRUE(requests_of("geokit_https").empty());
}

TEST_F(SiteInNamespace, CitabilityOfUrlsAndFiles) {
  Outcome o = step("cit");
  EXPECT_EQ(o.status, 0) << o.err;
  // The URL target is listed under its full address and the file target under its bare name. The
  // leading ^ ties the URL's line to the start of the output.
  EXPECT_TRUE(std::regex_search(o.out, std::regex("^\\d+/10  http://site\\.example/blog-article\\.html  .+\n"
                                                  "\\d+/10  blog-audit-leger\\.html  ")))
      << o.out;
  EXPECT_NE(o.out.find("  blogs: 2\n"), std::string::npos);

  // One polite fetcher serves every URL target of a run.
  o = step("cit_polite");
  EXPECT_EQ(o.status, 0) << o.err;
  const ordered batch = ordered::parse(o.out);
  EXPECT_EQ(batch["articles"][0]["file"], SITE + "/blog-article.html");
  EXPECT_EQ(batch["articles"][1]["file"], SITE + "/");
  const auto requests = requests_of("cit_polite");
  ASSERT_EQ(requests.size(), 2u);
  // The second target must arrive at least 250 ms after the step began. A separate fetcher for
  // each target would have no earlier request to wait for and could send it at once.
  expect_spaced("cit_polite", requests, 250);

  o = step("cit_404");
  EXPECT_EQ(o.status, 1);
  // A failing target does not stop the run: the readable file is still scored and counted as the
  // one blog, while the exit status becomes 1.
  EXPECT_TRUE(std::regex_search(o.out, std::regex("^\\d+/10  blog-premiers-pas\\.html  "))) << o.out;
  EXPECT_NE(o.out.find("  blogs: 1\n"), std::string::npos);
  EXPECT_EQ(o.err, "vantorix: http://site.example/missing.html : HTTP 404\n");
}

}  // namespace
