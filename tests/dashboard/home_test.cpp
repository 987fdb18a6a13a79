// The home answer over a portfolio whose sites were audited interleaved: its
// fixed members, its sites and cards in id order with each site's two newest
// snapshots, its situations site by site and its missions newest first.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dashboard/router.hpp"
#include "records/version.hpp"
#include "store/missions.hpp"
#include "store/snapshots.hpp"
#include "support/db_fixture.hpp"
#include "support/json_order.hpp"

namespace vx {
namespace {

using testing_product::claim;
using testing_product::DbTest;
using testing_product::page;

class HomeAnswerTest : public DbTest {
 protected:
  // The answer's body, read back.
  nlohmann::json home_now() {
    auto home = home_json(store_);
    EXPECT_TRUE(home.ok()) << home.error().text();
    if (!home.ok()) return nullptr;
    const std::string body = json_response(200, *home).body;
    EXPECT_TRUE(test::keys_sorted_everywhere(nlohmann::ordered_json::parse(body))) << body;
    return nlohmann::json::parse(body);
  }
};

// The id of a card's snapshot member, or nothing when it is null.
std::optional<std::int64_t> snapshot_id(const nlohmann::json& snapshot) {
  if (snapshot.is_null()) return std::nullopt;
  return snapshot.at("id").get<std::int64_t>();
}

TEST_F(HomeAnswerTest, SitesCardsSituationsAndMissionsInOrder) {
  const nlohmann::json empty = home_now();
  EXPECT_EQ(empty, (nlohmann::json{{"cards", nlohmann::json::array()},
                                   {"missions", nlohmann::json::array()},
                                   {"product", PRODUCT_NAME},
                                   {"rule_version", RULE_VERSION},
                                   {"sites", nlohmann::json::array()},
                                   {"situations", nlohmann::json::array()},
                                   {"version", PRODUCT_VERSION}}));

  const std::int64_t never = add_site("Jamais", "https://never.test");
  const std::int64_t many = add_site("Souvent", "https://many.test");
  const std::int64_t once = add_site("Une fois", "https://once.test");
  const std::int64_t two = add_site("Deux", "https://two.test");
  const std::int64_t never_either = add_site("Jamais non plus", "https://never-either.test");
  // Saves of several sites interleaved, with changes and contradictions.
  std::vector<std::int64_t> many_saves, once_saves, two_saves;
  std::int64_t first_mission = 0;
  for (int i = 0; i < 7; ++i) {
    many_saves.push_back(save(many,
                              {page("https://many.test", 200, "Accueil " + std::to_string(i % 2)),
                               page("https://many.test/p", i % 3 ? 200 : 404, "",
                                    {claim("acme", i % 2 ? "1.2" : "1.3", "https://many.test/p")})},
                              "2026-03-0" + std::to_string(i + 1) + "T08:00:00Z"));
    if (i == 2) {
      once_saves.push_back(save(once, {page("https://once.test", 200, "", {claim("acme", "1.2", "https://once.test")}),
                                       page("https://once.test/doc", 200, "",
                                            {claim("acme", "1.3", "https://once.test/doc")})}));
    }
    if (i == 1 || i == 5) two_saves.push_back(save(two, {page("https://two.test", 200, "T")}));
    if (i == 3) {
      auto id = insert_mission(store_, NewMission{many, std::nullopt, "Mission", "Corps", "{}"});
      ASSERT_TRUE(id.ok());
      first_mission = *id;
    }
  }
  auto last_mission = insert_mission(store_, NewMission{two, two_saves.front(), "Autre", "Corps", "{\"url\":null}"});
  ASSERT_TRUE(last_mission.ok());

  const nlohmann::json home = home_now();
  EXPECT_EQ(home["product"], PRODUCT_NAME);
  EXPECT_EQ(home["version"], PRODUCT_VERSION);
  EXPECT_EQ(home["rule_version"], RULE_VERSION);

  // Sites and cards in id order, each card with its site's two newest
  // snapshots, newest first.
  const struct {
    std::int64_t site;
    std::optional<std::int64_t> latest, previous;
  } cards[] = {
      {never, std::nullopt, std::nullopt},
      {many, many_saves[6], many_saves[5]},
      {once, once_saves[0], std::nullopt},
      {two, two_saves[1], two_saves[0]},
      {never_either, std::nullopt, std::nullopt},
  };
  ASSERT_EQ(home["sites"].size(), std::size(cards));
  ASSERT_EQ(home["cards"].size(), std::size(cards));
  for (std::size_t i = 0; i < std::size(cards); ++i) {
    const nlohmann::json& card = home["cards"][i];
    EXPECT_EQ(home["sites"][i]["id"], cards[i].site) << i;
    EXPECT_EQ(card["site"], home["sites"][i]) << i;
    EXPECT_EQ(snapshot_id(card["latest"]), cards[i].latest) << i;
    EXPECT_EQ(snapshot_id(card["previous"]), cards[i].previous) << i;
    for (const char* member : {"latest", "previous"}) {
      if (!card[member].is_null()) {
        EXPECT_EQ(card[member]["site_id"], cards[i].site) << i << member;
      }
    }
  }
  EXPECT_EQ(home["cards"][1]["latest"]["created_at"], "2026-03-07T08:00:00Z");
  EXPECT_EQ(home["cards"][1]["previous"]["created_at"], "2026-03-06T08:00:00Z");

  // Situations site by site: the sites without two snapshots are not
  // comparable yet, "Souvent" changed a title and a status, "Une fois"
  // contradicts itself, and "Deux" has nothing new.
  std::vector<std::pair<std::int64_t, std::string>> situations;
  for (const nlohmann::json& s : home["situations"]) {
    situations.emplace_back(s["site_id"].get<std::int64_t>(), s["kind"].get<std::string>());
  }
  EXPECT_EQ(situations, (std::vector<std::pair<std::int64_t, std::string>>{{never, "incomparable"},
                                                                           {many, "sitechanged"},
                                                                           {many, "sitechanged"},
                                                                           {once, "incomparable"},
                                                                           {once, "consistency"},
                                                                           {two, "ok"},
                                                                           {never_either, "incomparable"}}))
      << home["situations"].dump();

  // Every site's missions, newest first.
  ASSERT_EQ(home["missions"].size(), 2u);
  EXPECT_EQ(home["missions"][0]["id"], *last_mission);
  EXPECT_EQ(home["missions"][0]["site_id"], two);
  EXPECT_EQ(home["missions"][0]["snapshot_id"], two_saves.front());
  EXPECT_EQ(home["missions"][1]["id"], first_mission);
  EXPECT_EQ(home["missions"][1]["snapshot_id"], nullptr);
}

}  // namespace
}  // namespace vx
