/*
 * Checks how audit snapshots and their page observations are saved, listed and loaded. Each
 * database test starts with one stored site, saves reports through save_snapshot, and reads them
 * back through the store or through the fixture's direct queries. Damaged or unusual rows are made
 * by saving a valid snapshot first and then changing one column with SQL. Several tests count rows
 * afterwards, since a failed save must leave neither a snapshot nor a page behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/json_write.hpp"
#include "records/version.hpp"
#include "store/page_obs.hpp"
#include "store/report_text.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"
#include "store_fixture.hpp"

namespace vx {
namespace {

using testing::sample_report;

// Adds a site to the empty database before each test, because a snapshot can only be saved for a
// site that exists. The helpers go to the tables directly, so they show what is stored and not
// what the store functions make of it.
class SnapshotTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    auto s = insert_site(store_, "Site", "https://example.org", {"/tarifs"});
    ASSERT_TRUE(s.ok());
    site_ = s->id;
  }
  std::int64_t count(const std::string& table) {
    // The table name is joined into the text because SQL parameters cannot stand for names;
    // callers pass fixed table names.
    auto st = Statement::prepare(store_, "SELECT count(*) FROM " + table);
    EXPECT_TRUE(st.ok());
    EXPECT_TRUE(*st->step());
    return *st->column_i64(0);
  }
  std::string stored_report(std::int64_t id) {
    auto st = Statement::prepare(store_, "SELECT report_json FROM snapshots WHERE id=?1");
    EXPECT_TRUE(st.ok() && st->bind_all(id).ok());
    EXPECT_TRUE(*st->step());
    return *st->column_text(0);
  }
  // Replaces only the report text. The score columns of the row stay as saved, so the row and its
  // report can be made to disagree.
  void set_report(std::int64_t id, std::string_view text) {
    auto st = Statement::prepare(store_, "UPDATE snapshots SET report_json=?1 WHERE id=?2");
    ASSERT_TRUE(st.ok() && st->bind_all(text, id).ok());
    ASSERT_TRUE(st->run().ok());
  }
  std::int64_t site_ = 0;
};

// Fills the fields with values other than their empty defaults, so that a column lost or swapped
// on the way to the database shows up in a comparison. The claim names the page's own address as
// its source.
PageObs page(const std::string& url, std::uint16_t status = 200) {
  PageObs p;
  p.url = url;
  p.status = status;
  p.title = "Titre";
  p.h1 = "Bienvenue";
  p.word_count = 321;
  p.content_score = 58;
  p.claims = {Claim{"product:vx", "2.1", "version 2.1", url}};
  return p;
}

TEST_F(SnapshotTest, SaveLoadRoundTrip) {
  const AuditReport report = sample_report();
  const std::vector<PageObs> pages{page("https://example.org"), page("https://example.org/tarifs", 404)};
  auto id = save_snapshot(store_, site_, report, pages);
  ASSERT_TRUE(id.ok()) << id.error().text();

  auto loaded = load_snapshot(store_, site_, std::nullopt);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(loaded->report, report);
  // The time of the snapshot is the report's own timestamp, not the moment of saving. The scores
  // 70, 64 and 55 are the technical, content and geo scores of the sample report.
  const Snapshot expected{*id, site_, "vantorix-kx-0.1.0", "2026-03-01T09:05:00Z", 70, 64, 55};
  EXPECT_EQ(loaded->snapshot, expected);

  const std::string text = stored_report(*id);
  EXPECT_EQ(text, audit_report_to_compact_json(report));
  // The sample adds the checks as viewport, https, canonical, yet they are stored sorted by name.
  // Inside a check, "pass" still precedes "detail", so the fixed members are not sorted.
  EXPECT_NE(text.find(R"("checks":{"canonical":{"pass":false,"detail":"Missing"},"https":)"), std::string::npos);
  EXPECT_NE(text.find(R"("Contact \"direct\"\n")"), std::string::npos);
  EXPECT_NE(text.find(R"("llms.txt absent\t!")"), std::string::npos);
  EXPECT_TRUE(text.starts_with(std::string(R"({"tool":")") + TOOL_NAME + R"(","version":")" + PRODUCT_VERSION + R"(","url":)"));
  // Written again from what was read: the same bytes.
  std::string again;
  // Writing must be repeatable byte for byte, including numbers such as 1.47 that have no exact
  // binary form.
  ASSERT_TRUE(write_report_json(loaded->report, again).ok());
  EXPECT_EQ(again, text);

  auto obs = load_page_obs(store_, *id);
  ASSERT_TRUE(obs.ok());
  // The pages must come back in the order in which they were saved, since whole vectors are
  // compared.
  EXPECT_EQ(*obs, pages);
}

TEST_F(SnapshotTest, ListAndLoadNewest) {
  AuditReport first = sample_report();
  first.timestamp = "2026-05-01T00:00:00Z";  // newer time stamp, older row
  AuditReport second = sample_report("https://example.org/", 80);
  second.timestamp = "2026-01-01T00:00:00Z";
  auto a = save_snapshot(store_, site_, first, {});
  auto b = save_snapshot(store_, site_, second, {});
  ASSERT_TRUE(a.ok() && b.ok());
  // Newest means the highest row id. The second report carries the older timestamp, so ordering by
  // time would give the opposite result in the checks below.
  EXPECT_GT(*b, *a);

  auto two = list_snapshots(store_, site_, 2);
  ASSERT_TRUE(two.ok());
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].id, *b);
  EXPECT_EQ((*two)[0].tech_score, 80);
  EXPECT_EQ((*two)[1].id, *a);
  auto one = list_snapshots(store_, site_, 1);
  ASSERT_TRUE(one.ok());
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].id, *b);
  // A site id that does not exist gives an empty list, not an error.
  EXPECT_TRUE(list_snapshots(store_, site_ + 1, 8)->empty());
  // With a 64-bit size_t this limit is larger than SQLite's signed 64-bit integers can hold; it
  // must still act as a very large limit and return both rows.
  EXPECT_EQ(list_snapshots(store_, site_, std::numeric_limits<std::size_t>::max())->size(), 2u);

  auto newest = load_snapshot(store_, site_, std::nullopt);
  ASSERT_TRUE(newest.ok());
  EXPECT_EQ(newest->snapshot.id, *b);
  auto older = load_snapshot(store_, site_, *a);
  ASSERT_TRUE(older.ok());
  EXPECT_EQ(older->report, first);
  // An empty page list writes only the snapshot row.
  EXPECT_EQ(count("page_obs"), 0);
}

TEST_F(SnapshotTest, NotFoundNamesTheRequestedSite) {
  auto other = insert_site(store_, "Autre", "https://other.example", {});
  ASSERT_TRUE(other.ok());
  auto theirs = save_snapshot(store_, other->id, sample_report(), {});
  ASSERT_TRUE(theirs.ok());

  const std::string expected = "aucun audit enregistr\u00e9 pour le site " + std::to_string(site_) +
                               " \u2014 lancez `vantorix audit " + std::to_string(site_) + "`";
  // The first case asks for the newest snapshot of a site that has none, the second for a snapshot
  // that exists but belongs to another site. Both must give the same message, so an id alone is
  // never enough to read another site's report.
  for (std::optional<std::int64_t> id : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{*theirs}}) {
    auto r = load_snapshot(store_, site_, id);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ErrorKind::Message);
    EXPECT_EQ(r.error().text(), expected);
  }
}

TEST_F(SnapshotTest, UnreadableReportFailsLoadButStillLists) {
  auto id = save_snapshot(store_, site_, sample_report(), {});
  ASSERT_TRUE(id.ok());
  set_report(*id, "{}");
  auto r = load_snapshot(store_, site_, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::Json);
  // Column 2 is the closing brace, where the reader learns that the member is absent.
  EXPECT_EQ(r.error().text(), "JSON: missing field `tool` at line 1 column 2");
  // Listing takes its values from the row's own columns and does not read the report text, so a
  // damaged report does not hide the snapshot.
  EXPECT_EQ(list_snapshots(store_, site_, 2)->size(), 1u);

  set_report(*id, R"({"tool":"a","tool":"b"})");
  r = load_snapshot(store_, site_, *id);
  ASSERT_FALSE(r.ok());
  // Column 18 is the closing quote of the second "tool" key: the brace is column 1, the first
  // member fills 2 to 11, the comma is 12 and the key runs from 13 to 18.
  EXPECT_EQ(r.error().text(), "JSON: duplicate field `tool` at line 1 column 18");
}

TEST_F(SnapshotTest, StoredReportFormsThatReadBack) {
  const AuditReport report = sample_report();
  auto id = save_snapshot(store_, site_, report, {});
  ASSERT_TRUE(id.ok());
  // The text starts with a brace. substr(1) drops it below, because the new prefix brings its own
  // and ends in a comma, which keeps the result one valid object.
  const std::string text = stored_report(*id);
  // An extra member at the top level is skipped.
  set_report(*id, R"({"extra":{"deep":[1,[2,{"x":null}]]},)" + text.substr(1));
  auto r = load_snapshot(store_, site_, *id);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->report, report);
  // Trailing white space is fine; anything else is not.
  set_report(*id, text + " \n\t");
  EXPECT_TRUE(load_snapshot(store_, site_, *id).ok());
  set_report(*id, text + " x");
  r = load_snapshot(store_, site_, *id);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().text().starts_with("JSON: trailing characters")) << r.error().text();
}

TEST_F(SnapshotTest, NonFiniteNumberIsStoredAsNullAndCannotBeReadBack) {
  AuditReport report = sample_report();
  // JSON has no form for NaN. The save does not refuse it but writes null, and the loss appears
  // only on loading, where a number is required.
  report.tech.load_time = std::numeric_limits<double>::quiet_NaN();
  auto id = save_snapshot(store_, site_, report, {});
  ASSERT_TRUE(id.ok());
  EXPECT_NE(stored_report(*id).find(R"("load_time":null)"), std::string::npos);
  auto r = load_snapshot(store_, site_, *id);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::Json);
  EXPECT_NE(r.error().text().find("invalid type: null, expected f64"), std::string::npos) << r.error().text();
}

TEST_F(SnapshotTest, UnknownSiteSavesNothing) {
  // The page is passed to show that it is not stored either when the snapshot row is refused.
  auto r = save_snapshot(store_, site_ + 100, sample_report(), {page("https://example.org")});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "database: FOREIGN KEY constraint failed");
  EXPECT_EQ(count("snapshots"), 0);
  EXPECT_EQ(count("page_obs"), 0);
}

TEST_F(SnapshotTest, FailedPageInsertRollsBackTheWholeSave) {
  // A page insert that the file refuses part-way through the save.
  exec("CREATE TRIGGER refuse_page BEFORE INSERT ON page_obs WHEN NEW.url='boom' "
       "BEGIN SELECT RAISE(ABORT, 'page refused'); END");
  // The snapshot row and two pages are already inserted when "boom" is refused. RAISE(ABORT)
  // undoes only the statement that failed and leaves the transaction open, so the zero counts
  // below depend on save_snapshot rolling back itself.
  auto r = save_snapshot(store_, site_, sample_report(),
                         {page("https://example.org"), page("https://example.org/a"), page("boom"),
                          page("https://example.org/after")});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::Database);
  EXPECT_EQ(r.error().text(), "database: page refused");
  EXPECT_EQ(count("snapshots"), 0);
  EXPECT_EQ(count("page_obs"), 0);
  EXPECT_EQ(list_snapshots(store_, site_, 1)->size(), 0u);

  // The connection is usable again, outside any transaction.
  auto ok = save_snapshot(store_, site_, sample_report(), {page("https://example.org")});
  // A transaction left open by the failed save would make this one fail at its BEGIN. The trigger
  // still exists but does not match this address.
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(count("page_obs"), 1);
}

TEST_F(SnapshotTest, ScoresOutsideThe32BitRangeFailTheRead) {
  auto id = save_snapshot(store_, site_, sample_report(), {});
  ASSERT_TRUE(id.ok());
  // 2147483648 is one more than the largest 32-bit integer. SQLite stores it without complaint
  // because its integers have 64 bits, so the check has to happen on reading.
  exec("UPDATE snapshots SET geo_score=2147483648 WHERE id=" + std::to_string(*id));
  auto l = list_snapshots(store_, site_, 2);
  ASSERT_FALSE(l.ok());
  EXPECT_EQ(l.error().kind(), ErrorKind::Database);
  // Counted from zero, geo_score is column 6 of the list query, after id, site_id, rule_version,
  // created_at and the other two scores.
  EXPECT_EQ(l.error().text(), "database: integer 2147483648 is out of range at index 6");
  auto r = load_snapshot(store_, site_, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::Database);
  // The lowest 32-bit value is still within range and must be accepted.
  exec("UPDATE snapshots SET geo_score=-2147483648 WHERE id=" + std::to_string(*id));
  EXPECT_TRUE(list_snapshots(store_, site_, 2).ok());
}

TEST_F(SnapshotTest, NewestOfSeveralSitesAreThoseOfEachSite) {
  auto other = insert_site(store_, "Autre", "https://other.example", {});
  auto never = insert_site(store_, "Jamais", "https://never.example", {});
  auto once = insert_site(store_, "Une fois", "https://once.example", {});
  ASSERT_TRUE(other.ok() && never.ok() && once.ok());
  // Saves of three sites, interleaved.
  for (int i = 0; i < 5; ++i) {
    // After the loop this site has five snapshots with scores 10 to 14, other has three (i = 0, 2,
    // 4), once has one and never has none.
    ASSERT_TRUE(save_snapshot(store_, site_, sample_report("https://example.org/", 10 + i), {}).ok());
    if (i % 2 == 0) {
      ASSERT_TRUE(save_snapshot(store_, other->id, sample_report("https://other.example/", i), {}).ok());
    }
    if (i == 3) {
      ASSERT_TRUE(save_snapshot(store_, once->id, sample_report("https://once.example/"), {}).ok());
    }
  }
  // Asked in no particular order, with an unknown id and an id asked twice.
  const std::vector<std::int64_t> ids = {other->id, 999, site_, never->id, once->id, other->id};
  for (const std::size_t limit : {0u, 1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(limit);
    auto all = list_snapshots_of(store_, ids, limit);
    ASSERT_TRUE(all.ok()) << all.error().text();
    // The answer has one list for each requested id, in the order asked. The unknown id keeps its
    // place with an empty list, and the repeated id gets its list twice.
    ASSERT_EQ(all->size(), ids.size());
    // list_snapshots serves as the reference: the combined query must give the same rows in the
    // same order for each site, also with a limit of 0.
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ((*all)[i], *list_snapshots(store_, ids[i], limit)) << i;
  }
  EXPECT_EQ((*list_snapshots_of(store_, ids, 8))[0].size(), 3u);
  EXPECT_TRUE(list_snapshots_of(store_, {}, 2)->empty());

  // Rows beyond the limit of their site are not read; a row within it is read
  // as list_snapshots reads it.
  auto first = list_snapshots(store_, site_, 8);
  // The list is newest first, so back() is the oldest of the five rows. A limit of 2 stops before
  // it, while a limit of 8 reaches it and fails the whole call.
  exec("UPDATE snapshots SET geo_score=2147483648 WHERE id=" + std::to_string(first->back().id));
  EXPECT_TRUE(list_snapshots_of(store_, ids, 2).ok());
  auto bad = list_snapshots_of(store_, ids, 8);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), list_snapshots(store_, site_, 8).error().text());
}

TEST(SnapshotJson, KeysInByteOrder) {
  const Snapshot s{3, 1, "vantorix-kx-0.1.0", "2026-03-01T09:05:00Z", 70, 64, 55};
  // The keys are sorted, not in member order: "content_score" precedes "created_at" because o
  // sorts before r.
  EXPECT_EQ(value_to_compact_json(snapshot_json(s)),
            R"({"content_score":64,"created_at":"2026-03-01T09:05:00Z","geo_score":55,"id":3,)"
            R"("rule_version":"vantorix-kx-0.1.0","site_id":1,"tech_score":70})");
}

}  // namespace
}  // namespace vx
