// The dashboard's fetching routes (audit, verification, GEO kit, citability)
// with the unmodified program and its production guard, against a real site
// inside a network namespace of their own (see support/site_namespace.hpp),
// where curl talks to `vantorix serve` on 127.0.0.1. Where namespaces cannot
// be made (no privilege), the tests skip.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>

#include "support/json_order.hpp"
#include "support/site_namespace.hpp"

namespace {

using namespace vx::test;
using ordered = nlohmann::ordered_json;

// No trailing slash, so that `SITE + "/gone.html"` gives the URL as the answers spell it.
const std::string SITE = "http://site.example";

// One request of the script as its files recorded it: headers and body stay raw text, so tests can
// compare exact bytes as well as parsed values.
struct Step {
  int status = 0;
  std::string headers;
  std::string body;
  // Parses anew at each call and throws on a body that isn't JSON, hence the status asserted first
  // in the tests. The ordered type keeps keys as the body wrote them; plain `nlohmann::json` would
  // sort them itself and the key order checks could not fail.
  ordered json() const { return ordered::parse(body); }
  // The value of a header of the answer, or "".
  std::string header(const std::string& name) const {
    // `name` must be given in lower case, as only the received key is lowered. The first match
    // wins, and a status line such as "HTTP/1.1 200 OK" is passed over for want of a colon.
    std::istringstream in(headers);
    std::string line;
    while (std::getline(in, line)) {
      // `getline` stops at the LF and leaves the CR, which would otherwise end the value and break
      // exact comparisons.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string key = line.substr(0, colon);
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (key == name) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return "";
  }
};

// The script runs once for the whole suite and the tests only read what it left, so a test can run
// alone or in another order.
class DashboardInNamespace : public SiteNamespaceSuite<DashboardInNamespace> {
 protected:
  static void SetUpTestSuite() {
    site_ = std::make_unique<SiteNamespace>(std::vector<std::string>{"curl"});
    if (!site_->skip_reason().empty()) return;
    const fs::path w = site_->work();
    fs::create_directories(w / "bin");
    // Stands in for the browser launcher: each argument is appended as a line of its own, so a
    // second launch or an extra argument would show up in `opened`.
    spit(w / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (w / "out" / "opened").string() + "\"\n");
    fs::permissions(w / "bin" / "xdg-open", fs::perms::owner_all);
    site_->run(VX_SOURCE_DIR "/tests/dashboard/namespace/run_dashboard.sh", {}, {"serve.err"});
  }

  static Step step(const std::string& name) {
    Step s;
    const std::string status = slurp(out_dir() / (name + ".status"));
    // An empty status becomes -1, which no HTTP answer has: the test then fails on its status
    // check instead of `std::stoi` throwing here.
    s.status = status.empty() ? -1 : std::stoi(status);
    s.headers = slurp(out_dir() / (name + ".headers"));
    s.body = slurp(out_dir() / (name + ".body"));
    return s;
  }

  // The paths the site server saw during one step, in order.
  static std::vector<std::string> requests_of(const std::string& name) {
    std::vector<std::string> paths;
    for (const auto& [ms, path] : site_->requests_of(name)) paths.push_back(path);
    return paths;
  }
};

TEST_F(DashboardInNamespace, StartsOnTheDefaultPortAndAsksTheBrowser) {
  EXPECT_EQ(slurp(out_dir() / "serve.out"),
            "Vantorix \u2014 dashboard local http://127.0.0.1:8888\n"
            "Les donn\u00e9es restent sur cette machine. Ctrl+C pour arr\u00eater.\n");
  // Exactly one line, so the browser was asked once, with the bare address.
  EXPECT_EQ(slurp(out_dir() / "opened"), "http://127.0.0.1:8888\n");
  EXPECT_EQ(slurp(out_dir() / "serve.err"), "");
}

TEST_F(DashboardInNamespace, AuditsDiffAndOverview) {
  Step s = step("add");
  ASSERT_EQ(s.status, 200) << s.body;
  EXPECT_EQ(s.json()["origin"], SITE);

  s = step("audit1");
  ASSERT_EQ(s.status, 200) << s.body;
  EXPECT_EQ(s.header("content-type"), "application/json");
  ordered outcome = s.json();
  EXPECT_TRUE(keys_sorted_everywhere(outcome));
  // Snapshot ids are pinned across the steps: 1 here, 2 for the second audit, then 2 as latest and
  // 1 as previous on the home page.
  EXPECT_EQ(outcome["snapshot_id"], 1);
  EXPECT_EQ(outcome["pages"], 3);
  EXPECT_EQ(outcome["contradictions"][0]["key"], "korvalin.version");
  const auto audit_paths = requests_of("audit1");
  // The first audit must have asked for this page, since the diff below expects its status to have
  // changed to 404.
  EXPECT_NE(std::find(audit_paths.begin(), audit_paths.end(), "/gone.html"), audit_paths.end());

  s = step("audit2");
  ASSERT_EQ(s.status, 200) << s.body;
  EXPECT_EQ(s.json()["snapshot_id"], 2);

  s = step("diff");
  ASSERT_EQ(s.status, 200) << s.body;
  const ordered diff = s.json();
  EXPECT_TRUE(keys_sorted_everywhere(diff));
  EXPECT_EQ(diff["comparable"], true);
  bool gone = false;
  bool title = false;
  for (const auto& c : diff["changes"]) {
    // Changes may come in any order, so each is looked up by URL and field. `after` is text: the
    // number 404 would not equal "404".
    if (c["url"] == SITE + "/gone.html" && c["field"] == "http_status") gone = c["after"] == "404";
    if (c["url"] == SITE + "/versions.html" && c["field"] == "title") title = c["after"] == "Versions publi\u00e9es";
  }
  EXPECT_TRUE(gone) << s.body;
  EXPECT_TRUE(title) << s.body;

  s = step("overview");
  ASSERT_EQ(s.status, 200) << s.body;
  EXPECT_TRUE(keys_sorted_everywhere(s.json()));
  EXPECT_EQ(s.json()["site"]["name"], "Site Exemple");
  EXPECT_EQ(s.json()["pages"].size(), 3u);

  s = step("home");
  ASSERT_EQ(s.status, 200) << s.body;
  const ordered home = s.json();
  EXPECT_TRUE(keys_sorted_everywhere(home));
  EXPECT_EQ(home["cards"][0]["latest"]["id"], 2);
  EXPECT_EQ(home["cards"][0]["previous"]["id"], 1);
}

TEST_F(DashboardInNamespace, MissionsAndVerification) {
  Step s = step("missions");
  ASSERT_EQ(s.status, 200) << s.body;
  EXPECT_EQ(s.body, "{\"mission_ids\":[1,2,3,4]}");
  // Asking again for the same findings must create no duplicate missions.
  EXPECT_EQ(step("missions_again").body, "{\"mission_ids\":[]}");

  // Mission 1 is about the page that went away: 404 while it is gone, then
  // verified once it is back.
  s = step("verify_open");
  ASSERT_EQ(s.status, 200) << s.body;
  EXPECT_EQ(s.json()["status"], "deleted") << s.body;
  EXPECT_EQ(s.json().begin().key(), "detail");
  // Verifying fetches the mission's own page and nothing else; a new audit of the site would show
  // more paths here.
  EXPECT_EQ(requests_of("verify_open"), std::vector<std::string>{"/gone.html"});
  s = step("verify_back");
  ASSERT_EQ(s.status, 200) << s.body;
  EXPECT_EQ(s.json()["status"], "verified") << s.body;
}

TEST_F(DashboardInNamespace, DownloadsOfTheNewestSnapshot) {
  // Group 1 is the name without its extension: eight digits, T, six digits, Z, then the host.
  const std::regex disposition("attachment; filename=\"(\\d{8}T\\d{6}Z-site\\.example)\\.(md|json)\"");
  std::smatch m;
  Step md = step("export_md");
  ASSERT_EQ(md.status, 200) << md.body;
  EXPECT_EQ(md.header("content-type"), "text/markdown; charset=utf-8");
  // Kept in a variable because `m` holds iterators into the matched string, which must outlive it.
  const std::string md_disposition = md.header("content-disposition");
  ASSERT_TRUE(std::regex_match(md_disposition, m, disposition)) << md.headers;
  const std::string stem = m[1];
  EXPECT_FALSE(md.body.empty());

  Step js = step("export_json");
  ASSERT_EQ(js.status, 200) << js.body;
  EXPECT_EQ(js.header("content-type"), "application/json");
  // Both formats of the snapshot must carry the same stem, differing only in extension.
  EXPECT_EQ(js.header("content-disposition"), "attachment; filename=\"" + stem + ".json\"");
  const ordered doc = js.json();
  EXPECT_EQ(doc["export"]["source"]["snapshot_id"], 2) << doc["export"].dump();
  EXPECT_NE(js.body.find("\n  "), std::string::npos);  // the export's own pretty form
  // A download must not leave a reports folder behind in the user's home.
  EXPECT_FALSE(fs::exists(work() / "home/.local/share/quelvian/vantorix/reports"));
}

TEST_F(DashboardInNamespace, GeoKitWithPlainFetches) {
  Step s = step("geokit");
  ASSERT_EQ(s.status, 200) << s.body;
  const ordered kit = s.json();
  EXPECT_TRUE(keys_sorted_everywhere(kit));
  EXPECT_EQ(kit["site_name"], "Site Exemple");
  EXPECT_EQ(kit["robots"]["robots_txt_found"], true);
  EXPECT_EQ(kit["robots"]["bots"]["GPTBot"], "blocked");
  // Exactly these three fetches, in this order. The outer parentheses keep the macro from
  // splitting the list at its commas.
  EXPECT_EQ(requests_of("geokit"), (std::vector<std::string>{"/", "/llms.txt", "/robots.txt"}));

  s = step("geokit_404");
  EXPECT_EQ(s.status, 422);
  // The site did answer here, so `reason` is null; the failures below, where no page was obtained,
  // carry a string.
  EXPECT_EQ(s.body,
            "{\"error\":\"Le site r\u00e9pond 404 \u2014 v\u00e9rifiez l'URL\",\"reason\":null,\"success\":false}");

  // "https://site.example": nothing listens on 443 there.
  s = step("geokit_https");
  EXPECT_EQ(s.status, 422);
  ordered failure = s.json();
  EXPECT_EQ(failure["error"],
            "Site injoignable \u2014 v\u00e9rifiez le format de votre URL (https://www.example.com)");
  // Only the presence of a reason is checked, not its wording.
  EXPECT_TRUE(failure["reason"].is_string() && !failure["reason"].get<std::string>().empty()) << s.body;

  // The production guard refuses the dashboard's own address.
  s = step("geokit_loopback");
  EXPECT_EQ(s.status, 422);
  failure = s.json();
  EXPECT_EQ(failure["error"],
            "Site injoignable \u2014 v\u00e9rifiez le format de votre URL (https://www.example.com)");
  EXPECT_TRUE(failure["reason"].is_string()) << s.body;
}

TEST_F(DashboardInNamespace, CitabilityOfAnArticle) {
  Step s = step("cit");
  ASSERT_EQ(s.status, 200) << s.body;
  const ordered c = s.json();
  EXPECT_TRUE(keys_sorted_everywhere(c));
  EXPECT_EQ(c["file"], SITE + "/blog-article.html");
  // The type is checked but not the value, so a change in scoring does not break this test.
  EXPECT_TRUE(c["score"].is_number_integer());
  EXPECT_EQ(requests_of("cit"), std::vector<std::string>{"/blog-article.html"});

  s = step("cit_404");
  EXPECT_EQ(s.status, 500);
  EXPECT_EQ(s.header("content-type"), "application/json");
  // The error object has a single member; unlike the GEO kit's failures, it carries no `reason` or
  // `success`.
  EXPECT_EQ(ordered::parse(s.body).size(), 1u);
}

}  // namespace
