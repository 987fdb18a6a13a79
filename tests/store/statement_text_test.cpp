// The statements reach SQLite exactly as written, line breaks and indentation
// included: each is captured as it runs.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "store/missions.hpp"
#include "store/page_obs.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"
#include "store_fixture.hpp"

namespace vx {
namespace {

// Called by SQLite when a statement starts to run; for this event p is the statement itself.
// sqlite3_sql gives the text with its placeholders, not the bound values. The text belongs to the
// statement, so it is copied into the vector before the statement goes away.
int collect(unsigned, void* ctx, void* p, void*) {
  auto* out = static_cast<std::vector<std::string>*>(ctx);
  out->emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(p)));
  return 0;
}

class StatementTextTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Tracing starts only after the base has opened the database, so the statements that
    // open_store runs are not collected. SQLite keeps the address of seen_, which must therefore
    // stay valid while tracing is on.
    sqlite3_trace_v2(store_.handle(), SQLITE_TRACE_STMT, collect, &seen_);
  }
  // Tracing has to end here: seen_ is destroyed before store_, which belongs to the base class,
  // and a statement run after that would write to a dead vector.
  void TearDown() override { sqlite3_trace_v2(store_.handle(), 0, nullptr, nullptr); }
  // Hands over the collected texts and leaves seen_ empty, so each expectation covers only the
  // statements run since the last call.
  std::vector<std::string> take() { return std::exchange(seen_, {}); }
  std::vector<std::string> seen_;
};

// The line break and the 15 spaces are part of the statement. They also separate the column list
// from the FROM that the tests append.
const std::string kSnapshotColumns =
    "SELECT id, site_id, rule_version, created_at, tech_score, content_score, geo_score, report_json\n" +
    std::string(15, ' ');
const std::string kMissionSelect =
    "SELECT id, site_id, snapshot_id, status, title, body_md, expected_json, created_at, verified_at, "
    "verify_result FROM missions";

TEST_F(StatementTextTest, SitesAndSnapshots) {
  auto site = insert_site(store_, "A", "https://a.example/", {});
  ASSERT_TRUE(site.ok());
  const std::string get_site_sql = "SELECT id, name, origin, important_json, created_at FROM sites WHERE id=?1";
  // insert_site runs two statements: the insert, then the same select that reads a site by id, so
  // the Site it returns comes from the stored row.
  EXPECT_EQ(take(), (std::vector<std::string>{
                        "INSERT INTO sites (name, origin, important_json, created_at) VALUES (?1, ?2, ?3, ?4)",
                        get_site_sql}));
  ASSERT_TRUE(find_site_by_origin(store_, "https://a.example").ok());
  // The lookup by origin finds only the id and then reads the site through the shared select.
  EXPECT_EQ(take(), (std::vector<std::string>{"SELECT id FROM sites WHERE origin=?1", get_site_sql}));
  ASSERT_TRUE(list_sites(store_).ok());
  EXPECT_EQ(take(), (std::vector<std::string>{
                        "SELECT id, name, origin, important_json, created_at FROM sites ORDER BY id"}));

  // One page gives exactly one page insert between BEGIN IMMEDIATE and COMMIT, which shows that
  // the snapshot and its pages share a transaction.
  auto id = save_snapshot(store_, site->id, testing::sample_report(), {PageObs{"u", 200, "", "", 0, 0, {}}});
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(take(), (std::vector<std::string>{
                        "BEGIN IMMEDIATE",
                        "INSERT INTO snapshots (site_id, rule_version, created_at, tech_score, content_score, "
                        "geo_score, report_json)\n" + std::string(15, ' ') + "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                        "INSERT INTO page_obs (snapshot_id, url, status, title, h1, word_count, content_score, "
                        "claims_json)\n" + std::string(19, ' ') + "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                        "COMMIT"}));
  ASSERT_TRUE(load_snapshot(store_, site->id, std::nullopt).ok());
  ASSERT_TRUE(load_snapshot(store_, site->id, *id).ok());
  ASSERT_TRUE(list_snapshots(store_, site->id, 2).ok());
  ASSERT_TRUE(load_page_obs(store_, *id).ok());
  // The two loads differ in their conditions: without an id the newest row is taken by LIMIT 1,
  // with an id the site must match as well. The list query leaves out report_json, which is why it
  // works on rows whose report cannot be read.
  EXPECT_EQ(take(), (std::vector<std::string>{
                        kSnapshotColumns + "FROM snapshots WHERE site_id=?1 ORDER BY id DESC LIMIT 1",
                        kSnapshotColumns + "FROM snapshots WHERE site_id=?1 AND id=?2",
                        "SELECT id, site_id, rule_version, created_at, tech_score, content_score, geo_score\n" +
                            std::string(15, ' ') + "FROM snapshots WHERE site_id=?1 ORDER BY id DESC LIMIT ?2",
                        "SELECT url, status, title, h1, word_count, content_score, claims_json\n" +
                            std::string(15, ' ') + "FROM page_obs WHERE snapshot_id=?1 ORDER BY id"}));
}

TEST_F(StatementTextTest, Missions) {
  // No site is stored in this test, yet the mission for site 1 is accepted; unlike a snapshot, it
  // does not need an existing site row.
  auto id = insert_mission(store_, NewMission{1, std::nullopt, "t", "b", "{}"});
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(list_missions(store_, 1).ok());
  ASSERT_TRUE(list_missions(store_, std::nullopt).ok());
  ASSERT_TRUE(get_mission(store_, *id).ok());
  ASSERT_TRUE(update_mission_status(store_, *id, "verified", "n").ok());
  // Each of the five calls runs one statement. The insert fixes the status to 'open' in its text
  // and does not read the row back, and a status change sets the status, time and result together.
  EXPECT_EQ(take(), (std::vector<std::string>{
                        "INSERT INTO missions (site_id, snapshot_id, status, title, body_md, expected_json, "
                        "created_at)\n" + std::string(15, ' ') + "VALUES (?1, ?2, 'open', ?3, ?4, ?5, ?6)",
                        kMissionSelect + " WHERE site_id=?1 ORDER BY id DESC",
                        kMissionSelect + " ORDER BY id DESC",
                        kMissionSelect + " WHERE id=?1",
                        "UPDATE missions SET status=?1, verified_at=?2, verify_result=?3 WHERE id=?4"}));
}

}  // namespace
}  // namespace vx
