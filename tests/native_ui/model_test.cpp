// Portfolio and dossier loading from real database files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "native_ui/model.hpp"
#include "support/db_fixture.hpp"
#include "store/missions.hpp"
#include "store/paths.hpp"

namespace vx::native_ui {
namespace {

using testing_product::DbTest;
using testing_product::page;
using testing_product::TempDir;
using test::InFolder;

// Tests write through store_, while the loaders under test get only db_path_, so they see just
// what reached the database.
class ModelTest : public DbTest {
 protected:
  std::int64_t add_mission(std::int64_t site_id, const std::string& title) {
    auto id = insert_mission(store_, NewMission{site_id, std::nullopt, title, "## Constat\nx", "{}"});
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which a function
    // returning an id does not allow.
    EXPECT_TRUE(id.ok());
    return *id;
  }
};

TEST_F(ModelTest, EmptyDatabase) {
  auto p = load_portfolio(db_path_);
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_TRUE(p->rows.empty());
  EXPECT_TRUE(p->situations.empty());
  EXPECT_TRUE(p->missions.empty());
  const HomeCounts c = home_counts(*p);
  EXPECT_EQ(c.sites + c.audited + c.to_treat + c.open_missions, 0u);
}

TEST_F(ModelTest, RowsSituationsAndMissions) {
  // One site for each state a row can show here: never audited, changed between two snapshots, and
  // audited twice with the same page.
  const auto never = add_site("Jamais", "https://jamais.test");
  const auto audited = add_site("Audit\u00e9", "https://audite.test");
  save(audited, {page("https://audite.test/", 200, "Ancien")}, "2026-03-01T10:00:00Z");
  // Only this id is kept: it is the later of the two stamps, so the row's latest snapshot must be
  // this one.
  const auto newest = save(audited, {page("https://audite.test/", 200, "Nouveau")}, "2026-03-02T10:00:00Z");
  const auto stable = add_site("Stable", "https://stable.test");
  save(stable, {page("https://stable.test/", 200, "Pareil")}, "2026-03-01T10:00:00Z");
  save(stable, {page("https://stable.test/", 200, "Pareil")}, "2026-03-02T10:00:00Z");
  const auto m1 = add_mission(audited, "Premi\u00e8re");
  const auto m2 = add_mission(never, "Seconde");
  // The older mission is the one closed, so the order checked below cannot come from open missions
  // being put first.
  ASSERT_TRUE(update_mission_status(store_, m1, "verified", "ok").ok());

  auto p = load_portfolio(db_path_);
  ASSERT_TRUE(p.ok()) << p.error().text();
  ASSERT_EQ(p->rows.size(), 3u);
  EXPECT_EQ(p->rows[0].site.id, never);
  // A site without snapshots still gets its row, with latest left empty.
  EXPECT_FALSE(p->rows[0].latest.has_value());
  EXPECT_EQ(p->rows[1].site.id, audited);
  ASSERT_TRUE(p->rows[1].latest.has_value());
  EXPECT_EQ(p->rows[1].latest->id, newest);
  EXPECT_EQ(p->rows[1].latest->tech_score, 50);

  // Site order; "Audité" changed its title, "Stable" has nothing new.
  ASSERT_EQ(p->situations.size(), 3u);
  EXPECT_EQ(p->situations[0].site_id, never);
  EXPECT_EQ(p->situations[1].kind, "sitechanged");
  EXPECT_EQ(p->situations[2].kind, "ok");

  ASSERT_EQ(p->missions.size(), 2u);
  EXPECT_EQ(p->missions[0].id, m2);  // newest first
  EXPECT_EQ(p->missions[1].id, m1);

  const HomeCounts c = home_counts(*p);
  EXPECT_EQ(c.sites, 3u);
  // The three sites less the one that has no snapshot.
  EXPECT_EQ(c.audited, 2u);
  EXPECT_EQ(c.to_treat, 2u);  // the "ok" item is not counted
  EXPECT_EQ(c.open_missions, 1u);                   // the verified one is not
}

TEST_F(ModelTest, AFailingStepGivesItsError) {
  // The site and its snapshot are valid at first, so the altered score is what makes the load
  // fail.
  const auto id = add_site("Un", "https://un.test");
  save(id, {page("https://un.test/", 200, "T")});
  // A score the strict reader refuses: the snapshot step fails.
  exec("UPDATE snapshots SET tech_score = 'abc'");
  auto p = load_portfolio(db_path_);
  // The load fails as a whole; it does not return the site with its snapshot left out.
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().kind(), ErrorKind::Database);
}

TEST_F(ModelTest, DossierOfASiteWithChangesAndPages) {
  const auto id = add_site("Le site", "https://site.test");
  save(id, {page("https://site.test/", 200, "Avant")}, "2026-03-01T10:00:00Z");
  auto p2 = page("https://site.test/", 200, "");
  p2.word_count = 321;
  // Saved in an order that is not the order of the URLs (/a, /, /b), and the checks below expect
  // it back unchanged.
  save(id, {page("https://site.test/a", 404, "Titre A"), p2, page("https://site.test/b", 0, "")},
       "2026-03-02T10:00:00Z");

  auto d = load_dossier(db_path_, id);
  ASSERT_TRUE(d.ok()) << d.error().text();
  EXPECT_EQ(d->site_id, id);
  EXPECT_EQ(d->site_name, "Le site");
  EXPECT_EQ(d->origin, "https://site.test");
  // Three pages, not four: the dossier lists the latest snapshot and adds nothing from the earlier
  // one.
  ASSERT_EQ(d->pages.size(), 3u);
  EXPECT_EQ(d->pages[0].label, "Titre A");
  EXPECT_EQ(d->pages[0].status, 404);
  EXPECT_EQ(d->pages[1].label, "https://site.test/");  // empty title: the URL
  EXPECT_EQ(d->pages[1].word_count, 321u);
  EXPECT_EQ(d->pages[2].status, 0);
  ASSERT_FALSE(d->changes.empty());
  // The fallback sentence fills the list when no note is usable, so a non-empty list alone would
  // not prove that a change was found.
  EXPECT_NE(d->changes[0], NO_COMPARABLE_CHANGE);
}

TEST_F(ModelTest, DossierOfANeverAuditedSiteShowsTheComparisonNote) {
  const auto id = add_site("Vide", "https://vide.test");
  auto d = load_dossier(db_path_, id);
  ASSERT_TRUE(d.ok()) << d.error().text();
  // A missing snapshot is no error: the dossier loads with no pages.
  EXPECT_TRUE(d->pages.empty());
  // The comparison of a site without snapshots carries a note of its own.
  ASSERT_EQ(d->changes.size(), 1u);
  EXPECT_NE(d->changes[0], NO_COMPARABLE_CHANGE);
  EXPECT_FALSE(d->changes[0].empty());
}

TEST_F(ModelTest, DossierWithoutDifferences) {
  const auto id = add_site("Stable", "https://stable.test");
  save(id, {page("https://stable.test/", 200, "Pareil")}, "2026-03-01T10:00:00Z");
  save(id, {page("https://stable.test/", 200, "Pareil")}, "2026-03-02T10:00:00Z");
  auto d = load_dossier(db_path_, id);
  ASSERT_TRUE(d.ok()) << d.error().text();
  EXPECT_EQ(d->pages.size(), 1u);
  // The sentence is written out instead of using the constant, so a change of its wording fails
  // here.
  EXPECT_EQ(d->changes, std::vector<std::string>{"Pas de changement comparable."});
}

TEST_F(ModelTest, DossierOfAnUnknownSite) {
  // No site was added, so the id matches nothing. Unlike a site never audited, an unknown one is
  // an error, and its text carries the id asked for.
  auto d = load_dossier(db_path_, 77);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().text(), "site 77 introuvable");
}

// Works on parsed JSON without a database. The site id comes from the argument 9, not from the
// JSON.
TEST(DossierFromOverview, MalformedMembersTakeTheirDefaults) {
  struct Case {
    const char* name;
    const char* json;
    Dossier expected;
  };
  auto dossier = [](std::string name, std::string origin, std::vector<DossierPage> pages,
                    std::vector<std::string> changes) {
    Dossier d;
    d.site_name = std::move(name);
    d.origin = std::move(origin);
    d.pages = std::move(pages);
    d.changes = std::move(changes);
    d.site_id = 9;
    return d;
  };
  const std::vector<std::string> none = {"Pas de changement comparable."};
  // Bad pages and bad changes are treated differently. Each page element keeps its place: six go
  // in and six come out, where 5 becomes an empty page, the title 7 gives way to the URL "v", and
  // -1, 2.5, "200" and 70000 all read as 0. Changes are filtered: of six elements only the notes
  // "a" and "c" remain, and if none remains the fallback sentence takes their place.
  const Case cases[] = {
      {"not an object", "[1,2]", dossier("Site", "", {}, none)},
      {"empty object", "{}", dossier("Site", "", {}, none)},
      {"site of the wrong kinds", R"({"site":{"name":3,"origin":null}})", dossier("Site", "", {}, none)},
      {"site is a string", R"({"site":"x"})", dossier("Site", "", {}, none)},
      {"pages not an array", R"({"site":{"name":"N","origin":"O"},"pages":{"a":1}})", dossier("N", "O", {}, none)},
      {"page elements of every kind",
       R"({"pages":[5, {"title":"","url":"u"}, {"title":7,"url":"v","status":-1,"word_count":2.5},
                    {"title":"T","status":200,"word_count":12}, {"status":"200","word_count":"3"},
                    {"status":70000}]})",
       dossier("Site", "",
               {{"", 0, 0}, {"u", 0, 0}, {"v", 0, 0}, {"T", 200, 12}, {"", 0, 0}, {"", 0, 0}}, none)},
      {"changes keep non-empty notes only",
       R"({"diff":{"changes":[{"note":"a"},{"note":""},{"note":4},"b",{"x":1},{"note":"c"}]}})",
       dossier("Site", "", {}, {"a", "c"})},
      {"changes with nothing usable", R"({"diff":{"changes":[{"note":""}]}})", dossier("Site", "", {}, none)},
      {"diff not an object", R"({"diff":[{"note":"a"}]})", dossier("Site", "", {}, none)},
  };
  for (const Case& c : cases) {
    const Dossier d = dossier_from_overview(nlohmann::json::parse(c.json), 9);
    EXPECT_EQ(d.site_name, c.expected.site_name) << c.name;
    EXPECT_EQ(d.origin, c.expected.origin) << c.name;
    EXPECT_EQ(d.changes, c.expected.changes) << c.name;
    EXPECT_EQ(d.site_id, 9) << c.name;
    // Must stop the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(d.pages.size(), c.expected.pages.size()) << c.name;
    for (std::size_t i = 0; i < d.pages.size(); ++i) {
      EXPECT_EQ(d.pages[i].label, c.expected.pages[i].label) << c.name << " page " << i;
      EXPECT_EQ(d.pages[i].status, c.expected.pages[i].status) << c.name << " page " << i;
      EXPECT_EQ(d.pages[i].word_count, c.expected.pages[i].word_count) << c.name << " page " << i;
    }
  }
}

TEST(StorePathText, NonUnicodePathReadsTheLocalFile) {
  TempDir dir;
  // Declared after dir, so it is destroyed before it. The relative name vantorix.db below depends
  // on the current folder.
  InFolder in(dir.path());
  {
    // The inner block ends the store's life before the loaders open the same file by themselves.
    auto store = open_store("vantorix.db");
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(insert_site(*store, "Local", "https://local.test", {}).ok());
  }
  // The bytes ff and fe occur in no valid UTF-8 text, and the folder "sub" is never created.
  const std::filesystem::path odd = dir.path() / "sub" / "\xff\xfe.db";
  // The whole path is replaced, folder included, not just the unreadable file name.
  EXPECT_EQ(db_path_text(odd), "vantorix.db");
  // Being outside ASCII is not enough for the fallback: a valid UTF-8 name is kept as it is.
  EXPECT_EQ(db_path_text(dir.path() / "b\u00e9.db"), (dir.path() / "b\u00e9.db").string());
  auto p = load_portfolio(odd);
  ASSERT_TRUE(p.ok()) << p.error().text();
  ASSERT_EQ(p->rows.size(), 1u);
  // Finding this row shows that the load went to the local file and not to a new, empty one.
  EXPECT_EQ(p->rows[0].site.name, "Local");
  auto d = load_dossier(odd, p->rows[0].site.id);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->site_name, "Local");
  // Neither loader may create the folder of the path it could not use.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub"));
}

}  // namespace
}  // namespace vx::native_ui
