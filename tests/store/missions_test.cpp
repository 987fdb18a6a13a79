/*
 * Checks how missions are stored, updated, listed and written as JSON. The fixture tests insert
 * through store_ and read the rows back with get_mission or list_missions, and one of them damages
 * a row with raw SQL to see how the list reacts. The JSON test needs no database: it hands records
 * built in place to missions_json and compares the exact text.
 */
#include <gtest/gtest.h>

#include "records/json_write.hpp"
#include "store/missions.hpp"
#include "store_fixture.hpp"

namespace vx {
namespace {

using testing::StoreTest;

TEST_F(StoreTest, MissionLifecycle) {
  // No site 1 exists in this test. The missions table has no foreign key, so the row is accepted
  // all the same.
  auto id = insert_mission(store_, NewMission{1, std::nullopt, "Corriger le titre", "# Titre\n", "not json {"});
  ASSERT_TRUE(id.ok()) << id.error().text();
  auto m = get_mission(store_, *id);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->id, *id);
  EXPECT_EQ(m->site_id, 1);
  EXPECT_FALSE(m->snapshot_id.has_value());
  EXPECT_EQ(m->status, "open");
  EXPECT_EQ(m->title, "Corriger le titre");
  EXPECT_EQ(m->body_md, "# Titre\n");
  EXPECT_EQ(m->expected_json, "not json {");  // kept as given
  // Twenty characters is the length of a UTC time in whole seconds, such as 2026-03-01T09:05:00Z.
  EXPECT_EQ(m->created_at.size(), 20u);
  EXPECT_FALSE(m->verified_at.has_value());
  EXPECT_FALSE(m->verify_result.has_value());

  // The caller passes only the status and the result text; verified_at is filled in by the update
  // itself.
  ASSERT_TRUE(update_mission_status(store_, *id, "verified", "titre trouv\u00e9").ok());
  m = get_mission(store_, *id);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->status, "verified");
  EXPECT_EQ(m->verify_result, std::optional<std::string>("titre trouv\u00e9"));
  ASSERT_TRUE(m->verified_at.has_value());
  EXPECT_EQ(m->verified_at->size(), 20u);
  EXPECT_EQ(m->verified_at->back(), 'Z');

  // A missing id: nothing changes, no error.
  EXPECT_TRUE(update_mission_status(store_, *id + 10, "open", "x").ok());
  // Reading a missing mission is an error, unlike updating one, and its kind is Message because
  // the database itself did not fail.
  auto missing = get_mission(store_, 7);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), ErrorKind::Message);
  EXPECT_EQ(missing.error().text(), "mission 7 introuvable");
}

TEST_F(StoreTest, ListMissionsNewestFirst) {
  // The three inserts will usually fall within the same second, so created_at alone could not tell
  // their order; the expected order is that of falling ids.
  auto a = insert_mission(store_, NewMission{1, 10, "a", "", "{}"});
  auto b = insert_mission(store_, NewMission{2, 11, "b", "", "{}"});
  auto c = insert_mission(store_, NewMission{1, std::nullopt, "c", "", "{}"});
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  auto site1 = list_missions(store_, 1);
  ASSERT_TRUE(site1.ok());
  ASSERT_EQ(site1->size(), 2u);
  EXPECT_EQ((*site1)[0].id, *c);
  EXPECT_EQ((*site1)[1].id, *a);
  EXPECT_EQ((*site1)[1].snapshot_id, std::optional<std::int64_t>(10));
  // No site given means the missions of all sites.
  auto all = list_missions(store_, std::nullopt);
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].id, *c);
  EXPECT_EQ((*all)[1].id, *b);
  EXPECT_EQ((*all)[2].id, *a);
  EXPECT_TRUE(list_missions(store_, 3)->empty());
}

TEST_F(StoreTest, UnreadableMissionRowFailsTheList) {
  auto a = insert_mission(store_, NewMission{1, 10, "a", "", "{}"});
  ASSERT_TRUE(a.ok());
  // SQLite keeps a blob as a blob even in a TEXT column, so verified_at is neither text nor NULL.
  // The whole list then fails instead of leaving the row out.
  exec("UPDATE missions SET verified_at=X'00' WHERE id=" + std::to_string(*a));
  auto all = list_missions(store_, std::nullopt);
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error().kind(), ErrorKind::Database);
}

TEST(MissionsJson, KeysInByteOrderWithNulls) {
  EXPECT_EQ(value_to_compact_json(missions_json({})), "[]");
  // expected_json is written as a JSON string, not as a nested object, so its inner quotes come
  // out escaped. That also lets text that is not JSON pass through.
  const MissionRecord open{4, 1, std::nullopt, "open", "T", "B", R"({"url":"u"})", "2026-03-01T09:05:00Z",
                           std::nullopt, std::nullopt};
  const MissionRecord done{5, 1, 9, "verified", "T2", "B2", "{}", "2026-03-01T09:05:00Z", "2026-03-02T09:05:00Z",
                           "ok"};
  EXPECT_EQ(value_to_compact_json(missions_json({open, done})),
            R"([{"body_md":"B","created_at":"2026-03-01T09:05:00Z","expected_json":"{\"url\":\"u\"}","id":4,)"
            R"("site_id":1,"snapshot_id":null,"status":"open","title":"T","verified_at":null,"verify_result":null},)"
            R"({"body_md":"B2","created_at":"2026-03-01T09:05:00Z","expected_json":"{}","id":5,"site_id":1,)"
            R"("snapshot_id":9,"status":"verified","title":"T2","verified_at":"2026-03-02T09:05:00Z","verify_result":"ok"}])");
}

}  // namespace
}  // namespace vx
