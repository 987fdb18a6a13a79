// The home answer, built from the portfolio read in one go, against the same
// answer built site by site with one snapshot query per site.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dashboard/router.hpp"
#include "support/db_fixture.hpp"
#include "product/situations.hpp"
#include "records/json_value.hpp"
#include "records/version.hpp"
#include "store/missions.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"

namespace vx {
namespace {

using testing_product::claim;
using testing_product::DbTest;
using testing_product::page;

// The home answer's body as it was built site by site.
std::string home_site_by_site(Store& store) {
  auto sites = list_sites(store);
  EXPECT_TRUE(sites.ok());
  nlohmann::json site_list = nlohmann::json::array();
  nlohmann::json cards = nlohmann::json::array();
  std::vector<std::vector<Snapshot>> newest;
  for (const Site& site : *sites) {
    auto snaps = list_snapshots(store, site.id, 2);
    EXPECT_TRUE(snaps.ok());
    nlohmann::json card = nlohmann::json::object();
    card["site"] = site_json(site);
    card["latest"] = snaps->size() > 0 ? snapshot_json((*snaps)[0]) : nlohmann::json(nullptr);
    card["previous"] = snaps->size() > 1 ? snapshot_json((*snaps)[1]) : nlohmann::json(nullptr);
    cards.push_back(std::move(card));
    site_list.push_back(site_json(site));
    newest.push_back(std::move(*snaps));
  }
  auto actions = list_actions_of(store, *sites, newest);
  EXPECT_TRUE(actions.ok());
  auto missions = list_missions(store, std::nullopt);
  EXPECT_TRUE(missions.ok());
  nlohmann::json home = nlohmann::json::object();
  home["product"] = PRODUCT_NAME;
  home["version"] = PRODUCT_VERSION;
  home["rule_version"] = std::string(RULE_VERSION);
  home["sites"] = std::move(site_list);
  home["cards"] = std::move(cards);
  home["situations"] = json::to_value(*actions);
  home["missions"] = missions_json(*missions);
  return json_response(200, home).body;
}

class HomeAnswerTest : public DbTest {
 protected:
  std::string home_now() {
    auto home = home_json(store_);
    EXPECT_TRUE(home.ok()) << home.error().text();
    return home.ok() ? json_response(200, *home).body : std::string();
  }
};

TEST_F(HomeAnswerTest, SameBytesAsSiteBySite) {
  EXPECT_EQ(home_now(), home_site_by_site(store_));  // empty portfolio

  add_site("Jamais", "https://never.test");
  const std::int64_t many = add_site("Souvent", "https://many.test");
  const std::int64_t once = add_site("Une fois", "https://once.test");
  const std::int64_t two = add_site("Deux", "https://two.test");
  add_site("Jamais non plus", "https://never-either.test");
  // Saves of several sites interleaved, with changes and contradictions.
  for (int i = 0; i < 7; ++i) {
    save(many,
         {page("https://many.test", 200, "Accueil " + std::to_string(i % 2)),
          page("https://many.test/p", i % 3 ? 200 : 404, "", {claim("acme", i % 2 ? "1.2" : "1.3", "https://many.test/p")})},
         "2026-03-0" + std::to_string(i + 1) + "T08:00:00Z");
    if (i == 2) {
      save(once, {page("https://once.test", 200, "", {claim("acme", "1.2", "https://once.test")}),
                  page("https://once.test/doc", 200, "", {claim("acme", "1.3", "https://once.test/doc")})});
    }
    if (i == 1 || i == 5) save(two, {page("https://two.test", 200, "T")});
    if (i == 3) {
      ASSERT_TRUE(insert_mission(store_, NewMission{many, std::nullopt, "Mission", "Corps", "{}"}).ok());
    }
  }
  ASSERT_TRUE(insert_mission(store_, NewMission{two, 1, "Autre", "Corps", "{\"url\":null}"}).ok());

  const std::string now = home_now();
  EXPECT_EQ(now, home_site_by_site(store_));
  // Every kind of card is there.
  EXPECT_NE(now.find("\"latest\":null,\"previous\":null"), std::string::npos);
  EXPECT_NE(now.find("\"previous\":null,\"site\":{\"created_at\""), std::string::npos);
}

}  // namespace
}  // namespace vx
