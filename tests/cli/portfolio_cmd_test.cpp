// Black-box tests of the database subcommands (add, diff, mission, verify,
// export of a stored snapshot) on a real database file.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/program.hpp"
#include "support/site_fields.hpp"
#include "records/report.hpp"
#include "records/rows.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"
#include "store/store.hpp"

namespace {

using namespace vx::test;
using ordered = nlohmann::ordered_json;

// The keys come out in document order, so comparisons with this vector check the order of the
// output as well as its content.
std::vector<std::string> keys_of(const ordered& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Builds an observation with just the fields that these tests vary; the others keep their
// defaults. Without claims a page cannot take part in a contradiction.
vx::PageObs page(std::string url, std::uint16_t status, std::string title, std::vector<vx::Claim> claims = {}) {
  vx::PageObs p;
  p.url = std::move(url);
  p.status = status;
  p.title = std::move(title);
  p.claims = std::move(claims);
  return p;
}

// gtest builds a new fixture for each test, so every test has its own folder and database file and
// its ids start at 1.
class DatabaseCommands : public ::testing::Test {
 protected:
  void SetUp() override { db_ = (dir_.path() / "base.db").string(); }

  // The method shares its name with the namespace. This works because lookup of a name before "::"
  // ignores functions, so vx::Store still means the namespace while vx({...}) calls the method.
  Outcome vx(std::vector<std::string> args) {
    // Goes in front of the subcommand: appended at the end it would follow the "--" that one of
    // the tests passes, and be read as a plain argument.
    args.insert(args.begin(), {"--db", db_});
    return run_program(args, dir_.path());
  }

  // Opens the same file as the program under test. Callers keep the result in a local scope, so it
  // is destroyed before the next run of the program. EXPECT is used because ASSERT needs a
  // function that returns void.
  vx::Store store() {
    auto s = vx::open_store(db_);
    EXPECT_TRUE(s.ok()) << s.error().text();
    return std::move(*s);
  }

  std::int64_t add_site(const std::string& origin) {
    vx::Store st = store();
    auto site = vx::insert_site(st, "Site", origin, {});
    EXPECT_TRUE(site.ok()) << site.error().text();
    return site->id;
  }

  // The scores are the same in every snapshot, so differences between two snapshots come from
  // their pages alone. The timestamp matters: it shows up as created_at and in the names of
  // exported files.
  std::int64_t save(std::int64_t site_id, const std::vector<vx::PageObs>& pages, const std::string& timestamp) {
    vx::Store st = store();
    vx::AuditReport r;
    r.url = "https://s.test/";
    r.timestamp = timestamp;
    r.tech.score = 50;
    r.content.content_score = 60;
    r.geo.score = 70;
    auto id = vx::save_snapshot(st, site_id, r, pages);
    EXPECT_TRUE(id.ok()) << id.error().text();
    return *id;
  }

  // A site with two snapshots: one page changes its title, one starts
  // answering 404, and the newest snapshot holds a contradiction.
  std::int64_t site_with_changes() {
    // Expected results elsewhere count on this data: the new title of "/" and the status of "/x"
    // give two changes, and the two values of korvalin.version give one contradiction, so three
    // missions. The title of "/x" stays the same on purpose, or there would be a third change.
    const std::int64_t site = add_site("https://s.test");
    save(site, {page("https://s.test/", 200, "Accueil"), page("https://s.test/x", 200, "X")},
         "2026-03-05T14:07:09Z");
    save(site,
         {page("https://s.test/", 200, "Accueil neuf", {{"korvalin.version", "2.4.1", "Korvalin 2.4.1", "https://s.test/"}}),
          page("https://s.test/x", 404, "X", {{"korvalin.version", "2.5.0", "Korvalin 2.5.0", "https://s.test/x"}})},
         "2026-03-06T08:00:00Z");
    return site;
  }

  TempFolder dir_;
  std::string db_;
};

TEST_F(DatabaseCommands, AddPrintsTheStoredSiteAndRefusesARepeatedOrigin) {
  // Shows two ways to name important pages at once, a comma-separated list and a repeated option;
  // the stored list joins them in order. The origin is given with a trailing slash and stored
  // without it.
  Outcome o = vx({"add", "Mon site", "https://a.test/", "--important", "/x,/y", "--important", "/z"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "site 1  Mon site  https://a.test\n");
  EXPECT_EQ(o.err, "");
  {
    // The inner block destroys this store before the program opens the file again.
    vx::Store st = store();
    auto site = vx::get_site(st, 1);
    ASSERT_TRUE(site.ok());
    EXPECT_EQ(site->important, (std::vector<std::string>{"/x", "/y", "/z"}));
  }

  // Written without the slash, the address equals the stored form of the first one, so the
  // database's uniqueness rule refuses it.
  o = vx({"add", "Autre nom", "https://a.test"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(o.err.starts_with("vantorix: database: ")) << o.err;
  EXPECT_NE(o.err.find("UNIQUE constraint failed"), std::string::npos) << o.err;

  o = vx({"add", "Deux", "https://b.test"});
  // The refused insert used up no id, so this site gets 2.
  EXPECT_EQ(o.out, "site 2  Deux  https://b.test\n");
}

// `add` on each case of the shared table of field limits: a refusal is the
// error line and status 1, nothing on standard output and nothing stored,
// even under an origin already stored.
TEST(SiteFieldLimits, CommandLineAddStoresOrRefuses) {
  for (const SiteFieldsCase& c : site_fields_cases()) {
    SCOPED_TRACE(c.label);
    // Each case has its own database, so a site stored by one case cannot cause a refusal in the
    // next.
    SiteFieldsDatabase db(c);
    TempFolder cwd;
    std::vector<std::string> args = {"--db", db.path(), "add", c.name, c.origin};
    // Repeats the option for each page, so every value is passed as an argument of its own.
    for (const std::string& page : c.important) args.insert(args.end(), {"--important", page});

    const Outcome o = run_program(args, cwd.path());
    if (c.error) {
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, "vantorix: " + *c.error + "\n");
    } else {
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
      EXPECT_TRUE(o.out.starts_with("site ")) << o.out;
    }
    // Checked after both branches: the printed outcome alone would not show whether a refused site
    // had been stored anyway.
    db.expect_outcome(c);
  }
}

TEST_F(DatabaseCommands, DiffAlwaysPrintsJson) {
  // No site exists yet, but an unknown id is not an error for diff: it reports an incomparable
  // result with status 0. The full text also fixes the indentation and the null values.
  Outcome o = vx({"diff", "42"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "{\n"
            "  \"comparable\": false,\n"
            "  \"previous\": null,\n"
            "  \"current\": null,\n"
            "  \"changes\": [\n"
            "    {\n"
            "      \"kind\": \"incomparable\",\n"
            "      \"url\": \"\",\n"
            "      \"field\": \"snapshot\",\n"
            "      \"before\": \"\",\n"
            "      \"after\": \"\",\n"
            "      \"note\": \"Aucun audit encore. Lancez un premier audit.\"\n"
            "    }\n"
            "  ]\n"
            "}\n");

  const std::int64_t site = site_with_changes();
  o = vx({"diff", std::to_string(site)});
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_TRUE(o.out.ends_with("}\n"));
  const ordered diff = ordered::parse(o.out);
  EXPECT_EQ(keys_of(diff), (std::vector<std::string>{"comparable", "previous", "current", "changes"}));
  EXPECT_EQ(diff["comparable"], true);
  // The older snapshot is the "previous" side; its date is the timestamp given to save().
  EXPECT_EQ(diff["previous"]["created_at"], "2026-03-05T14:07:09Z");
  EXPECT_EQ(keys_of(diff["current"]), (std::vector<std::string>{"id", "site_id", "rule_version", "created_at",
                                                                 "tech_score", "content_score", "geo_score"}));
  ASSERT_EQ(diff["changes"].size(), 2u);
  for (const auto& c : diff["changes"]) EXPECT_EQ(c["kind"], "site_changed");
}

TEST_F(DatabaseCommands, MissionListsNewIdsThenNothing) {
  const std::int64_t site = site_with_changes();
  Outcome o = vx({"mission", std::to_string(site)});
  EXPECT_EQ(o.status, 0) << o.err;
  // Two changes and one contradiction make three missions.
  EXPECT_EQ(o.out, "3 mission(s) : [1, 2, 3]\n");

  o = vx({"mission", std::to_string(site)});
  EXPECT_EQ(o.status, 0) << o.err;
  // The problems are still there, but they already have missions, so a repeated run adds none and
  // succeeds.
  EXPECT_EQ(o.out, "0 mission(s) : []\n");

  o = vx({"mission", "77"});
  EXPECT_EQ(o.status, 0) << o.err;
  // An unknown site is treated as one with nothing to do, not as an error.
  EXPECT_EQ(o.out, "0 mission(s) : []\n");
}

TEST_F(DatabaseCommands, NotFoundMessages) {
  // The database is empty, so none of these ids exists. In the audit case "--" ends the options,
  // which lets "-3" through as a target; it is a valid signed number, so it is looked up as a site
  // id and not fetched as a URL.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"verify", "999"}, "vantorix: mission 999 introuvable\n"},
      {{"audit", "--", "-3"}, "vantorix: site -3 introuvable\n"},
      {{"export", "5"},
       "vantorix: aucun audit enregistr\u00e9 pour le site 5 \u2014 lancez `vantorix audit 5`\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = vx(c.args);
    EXPECT_EQ(o.status, 1) << c.args[0];
    EXPECT_EQ(o.out, "") << c.args[0];
    EXPECT_EQ(o.err, c.err) << c.args[0];
  }
}

TEST_F(DatabaseCommands, ExportOfAStoredSnapshot) {
  const std::int64_t site = site_with_changes();
  const std::string id = std::to_string(site);

  // Relative --out: the paths are shown as formed from it.
  Outcome o = vx({"export", id, "--out", "sortie"});
  EXPECT_EQ(o.status, 0) << o.err;
  // The name comes from the snapshot's timestamp without its separators, 2026-03-06T08:00:00Z
  // becoming 20260306T080000Z, followed by the host. Without --snapshot the newest one is
  // exported.
  EXPECT_EQ(o.out,
            "JSON     sortie/20260306T080000Z-s.test.json\n"
            "Markdown sortie/20260306T080000Z-s.test.md\n");
  // The printed path is relative to the program's working folder, which is dir_.path(), so the
  // test has to add that folder itself.
  const ordered doc = ordered::parse(slurp(dir_.path() / "sortie/20260306T080000Z-s.test.json"));
  EXPECT_EQ(doc["timestamp"], "2026-03-06T08:00:00Z");
  EXPECT_TRUE(doc.contains("export"));
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "sortie/20260306T080000Z-s.test.md"));

  // An older snapshot, JSON paths, and no --out: the reports folder beside the
  // default database file, although --db names another one.
  o = vx({"export", id, "--snapshot", "1", "--json"});
  EXPECT_EQ(o.status, 0) << o.err;
  const fs::path reports = dir_.path() / "home/.local/share/quelvian/vantorix/reports";
  const ordered paths = ordered::parse(o.out);
  EXPECT_EQ(keys_of(paths), (std::vector<std::string>{"report_json", "report_md"}));
  EXPECT_EQ(paths["report_json"], (reports / "20260305T140709Z-s.test.json").string());
  EXPECT_EQ(paths["report_md"], (reports / "20260305T140709Z-s.test.md").string());
  // Repeats the parsed checks on the raw text to fix the layout and the final line break too.
  EXPECT_EQ(o.out, "{\n  \"report_json\": \"" + (reports / "20260305T140709Z-s.test.json").string() +
                       "\",\n  \"report_md\": \"" + (reports / "20260305T140709Z-s.test.md").string() + "\"\n}\n");
  EXPECT_TRUE(fs::is_regular_file(reports / "20260305T140709Z-s.test.json"));

  // A snapshot of another site is not found.
  const std::int64_t other = add_site("https://o.test");
  // Snapshot 1 exists but belongs to the first site. The answer is the same as for a site that was
  // never audited, so nothing of the other site is exported.
  o = vx({"export", std::to_string(other), "--snapshot", "1"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "vantorix: aucun audit enregistr\u00e9 pour le site " + std::to_string(other) +
                       " \u2014 lancez `vantorix audit " + std::to_string(other) + "`\n");
}

TEST_F(DatabaseCommands, ExportOfAUrlRefusesSnapshotBeforeAnyRequest) {
  // The error is about the option and not about a failed fetch, which shows that the arguments are
  // checked first. Names under .test are reserved and do not resolve publicly.
  const Outcome o = vx({"export", "https://s.test/", "--snapshot", "3"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "vantorix: --snapshot s'utilise avec un id de site\n");
}

}  // namespace
