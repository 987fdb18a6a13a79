/*
 * Checks the action list built over the whole portfolio and the JSON overview of one site, both
 * against a real store. Each test adds sites, saves audits as lists of page observations, then
 * calls list_actions or site_overview_json on the same store_. The order of the save calls
 * matters, since the newest snapshot is compared with an earlier one and also supplies the
 * contradictions. Some tests alter rows directly with SQL to reach states that the saves here do
 * not produce.
 */
#include <gtest/gtest.h>

#include "support/db_fixture.hpp"
#include "product/situations.hpp"
#include "records/json_write.hpp"
#include "store/missions.hpp"

namespace vx {
namespace {

using testing_product::claim;
using testing_product::DbTest;
using testing_product::page;

class SituationsTest : public DbTest {};

// Reduces the items to their kinds in list order, so a test can compare the sequence without
// spelling out every field.
std::vector<std::string> kinds(const std::vector<ActionItem>& items) {
  std::vector<std::string> k;
  for (const auto& i : items) k.push_back(i.kind);
  return k;
}

TEST_F(SituationsTest, EmptyPortfolio) {
  auto items = list_actions(store_);
  ASSERT_TRUE(items.ok());
  EXPECT_TRUE(items->empty());
}

// The four sites are added in the order in which their items must appear, and each one stands for
// a different audit history.
TEST_F(SituationsTest, OneListPerSiteInIdOrder) {
  // Site 1: never audited.
  const std::int64_t never = add_site("Jamais", "https://never.test");
  // Site 2: audited once, one contradiction.
  const std::int64_t once = add_site("Une fois", "https://once.test");
  // Two pages of one audit give different versions for the key acme, 1.2.3 and 1.3.0, which is
  // what makes the contradiction item.
  save(once, {page("https://once.test", 200, "", {claim("acme", "1.2.3", "https://once.test")}),
              page("https://once.test/doc", 200, "", {claim("acme", "1.3.0: beta", "https://once.test/doc")})});
  // Site 3: two identical audits, nothing to report.
  const std::int64_t calm = add_site("Calme", "https://calm.test");
  save(calm, {page("https://calm.test", 200, "T")});
  save(calm, {page("https://calm.test", 200, "T")});
  // Site 4: one status change.
  const std::int64_t moved = add_site("Bouge", "https://moved.test");
  // Only /p differs between the two audits, going from 200 to 404, so the item must carry the
  // address of that page and not that of the site.
  save(moved, {page("https://moved.test", 200, "T"), page("https://moved.test/p", 200)});
  save(moved, {page("https://moved.test", 200, "T"), page("https://moved.test/p", 404)});

  auto items = list_actions(store_);
  ASSERT_TRUE(items.ok()) << items.error().text();
  // One item for the site never audited, two for the one audited once, and one for each of the
  // other two: 1 + 2 + 1 + 1 = 5.
  ASSERT_EQ(items->size(), 5u);
  const auto& v = *items;
  EXPECT_EQ(v[0], (ActionItem{never, "Jamais", "incomparable", "Aucun audit encore. Lancez un premier audit.",
                              "https://never.test"}));
  EXPECT_EQ(v[1], (ActionItem{once, "Une fois", "incomparable", "Premier audit conservé. Pas encore de comparaison.",
                              "https://once.test"}));
  // The contradiction follows the item about the comparison, and it is reported even though a
  // single audit leaves nothing to compare.
  EXPECT_EQ(v[2], (ActionItem{once, "Une fois", "consistency", "Contradiction sur acme", "https://once.test"}));
  EXPECT_EQ(v[3], (ActionItem{calm, "Calme", "ok", "Aucune nouvelle anomalie sur le périmètre contrôlé.",
                              "https://calm.test"}));
  EXPECT_EQ(v[4], (ActionItem{moved, "Bouge", "sitechanged",
                              "une page auparavant accessible renvoie maintenant une erreur",
                              "https://moved.test/p"}));
}

TEST_F(SituationsTest, AtMostFiveChangeItems) {
  const std::int64_t site = add_site("S", "https://s.test");
  std::vector<PageObs> before, after;
  // Seven pages, /a to /g, all go from 200 to 500, two more than the list may show.
  for (char c = 'a'; c < 'a' + 7; ++c) {
    before.push_back(page(std::string("https://s.test/") + c, 200));
    after.push_back(page(std::string("https://s.test/") + c, 500));
  }
  save(site, before);
  save(site, after);
  auto items = list_actions(store_);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ((*items)[i].kind, "sitechanged");
    // The first five pages, /a to /e, are the ones kept. The sum is an int, so it is cast back to
    // a char before being appended.
    EXPECT_EQ((*items)[i].url, std::string("https://s.test/") + static_cast<char>('a' + i));
  }
}

// A change of rules between two audits gives a methodchanged item, yet the contradictions inside
// the newest snapshot are still listed after it.
TEST_F(SituationsTest, MethodChangeThenContradictionsOfNewestSnapshot) {
  const std::int64_t site = add_site("S", "https://s.test");
  const std::int64_t old_snap = save(site, {page("https://s.test", 200)});
  save(site, {page("https://s.test", 200, "",
                   {claim("k", "1.0.0", "https://s.test/1"), claim("k", "2.0.0", "https://s.test/2")})});
  // Gives the older snapshot another rule version, so the two audits no longer follow the same
  // method.
  exec("UPDATE snapshots SET rule_version='old' WHERE id=" + std::to_string(old_snap));
  auto items = list_actions(store_);
  ASSERT_TRUE(items.ok());
  EXPECT_EQ(kinds(*items), (std::vector<std::string>{"methodchanged", "consistency"}));
  EXPECT_EQ((*items)[0].url, "https://s.test");
  EXPECT_EQ((*items)[1].summary, "Contradiction sur k");
  // The item points at the source of the first claim, /1, while the methodchanged item above
  // points at the site.
  EXPECT_EQ((*items)[1].url, "https://s.test/1");
}

TEST_F(SituationsTest, DatabaseErrorFailsTheWholeList) {
  const std::int64_t site = add_site("S", "https://s.test");
  save(site, {page("https://s.test", 200)});
  // The number exceeds 4294967295, the largest unsigned 32-bit value. The row is altered by plain
  // SQL, and the failure must surface when list_actions reads it back.
  exec("UPDATE page_obs SET content_score=9999999999");
  auto items = list_actions(store_);
  // One unreadable row fails the call as a whole; no partial list is returned.
  ASSERT_FALSE(items.ok());
  EXPECT_EQ(items.error().kind(), ErrorKind::Database);
}

TEST_F(SituationsTest, OverviewOfUnknownSite) {
  auto o = site_overview_json(store_, 42);
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error().text(), "site 42 introuvable");
}

TEST_F(SituationsTest, OverviewOfSiteNeverAudited) {
  const std::int64_t site = add_site("S", "https://s.test");
  auto o = site_overview_json(store_, site);
  ASSERT_TRUE(o.ok());
  EXPECT_EQ((*o)["snapshots"], nlohmann::json::array());
  EXPECT_EQ((*o)["pages"], nlohmann::json::array());
  EXPECT_EQ((*o)["missions"], nlohmann::json::array());
  // Even without a snapshot the diff holds one change entry, whose note uses the same sentence as
  // the action list.
  EXPECT_EQ((*o)["diff"]["changes"][0]["note"], "Aucun audit encore. Lancez un premier audit.");
  const std::string text = value_to_compact_json(*o);
  // A search from the end limited to position 0 succeeds only if the text starts with this key.
  // With the comparisons below it fixes the order diff, missions, pages, site, snapshots.
  EXPECT_EQ(text.rfind("{\"diff\":", 0), 0u);
  const auto pos_missions = text.find("\"missions\":");
  const auto pos_pages = text.find("\"pages\":");
  const auto pos_site = text.find("\"site\":");
  const auto pos_snaps = text.find("\"snapshots\":");
  EXPECT_LT(pos_missions, pos_pages);
  EXPECT_LT(pos_pages, pos_site);
  EXPECT_LT(pos_site, pos_snaps);
}

TEST_F(SituationsTest, OverviewListsEightNewestSnapshotsAndNewestPages) {
  const std::int64_t site = add_site("S", "https://s.test");
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(save(site, {page("https://s.test/" + std::to_string(i), 200)}));
  // Together with the twelve audits above and the one below, this makes 14 snapshots, of which the
  // overview must keep 8. Its id is not stored in ids.
  save(site, {});  // the newest has no page
  ids.push_back(save(site, {page("https://s.test", 200, "Titre", {claim("k", "1.0.0", "https://s.test")})}));
  NewMission m{site, ids.back(), "t", "b", "{}"};
  ASSERT_TRUE(insert_mission(store_, m).ok());

  auto o = site_overview_json(store_, site);
  ASSERT_TRUE(o.ok());
  const auto& snaps = (*o)["snapshots"];
  ASSERT_EQ(snaps.size(), 8u);
  EXPECT_EQ(snaps[0]["id"], ids.back());
  const auto& pages = (*o)["pages"];
  // Only the page of the newest snapshot is listed, not those gathered by the earlier audits.
  ASSERT_EQ(pages.size(), 1u);
  // Compared as text, so the order of the keys and the absence of spaces are checked along with
  // the values.
  EXPECT_EQ(value_to_compact_json(pages[0]),
            "{\"claims\":[{\"excerpt\":\"excerpt 1.0.0\",\"key\":\"k\",\"source_url\":\"https://s.test\","
            "\"value\":\"1.0.0\"}],\"content_score\":0,\"h1\":\"\",\"status\":200,\"title\":\"Titre\","
            "\"url\":\"https://s.test\",\"word_count\":0}");
  EXPECT_EQ((*o)["missions"].size(), 1u);
  EXPECT_EQ((*o)["site"]["name"], "S");
  // The snapshot just before the newest one has no page, and the diff still counts as comparable.
  EXPECT_EQ((*o)["diff"]["comparable"], true);
}

}  // namespace
}  // namespace vx
