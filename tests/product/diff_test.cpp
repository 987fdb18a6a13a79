/*
 * Checks how the two newest snapshots of a site become an ordered list of changes, and how that
 * diff and an audit outcome are written as JSON. The database tests seed rows through the fixture,
 * call compare_snapshots on the same store and check the entries one by one with expect_change.
 * The JSON tests fill the structs by hand and need no database. Order is part of what is pinned,
 * both for the changes in the list and for the keys in the text.
 */
#include <gtest/gtest.h>

#include "support/db_fixture.hpp"
#include "product/diff.hpp"
#include "records/console_product.hpp"
#include "records/json_write.hpp"

namespace vx {
namespace {

using testing_product::DbTest;
using testing_product::page;

class DiffTest : public DbTest {};

// Uses EXPECT rather than ASSERT, so one wrong change reports all its wrong fields at once. The
// url and field are added to the messages because several changes in a list can share a kind.
// Callers assert the list size first, since they index into it.
void expect_change(const Change& c, ChangeKind kind, const std::string& url, const std::string& field,
                   const std::string& before, const std::string& after, const std::string& note) {
  EXPECT_EQ(c.kind, kind) << url << " " << field;
  EXPECT_EQ(c.url, url);
  EXPECT_EQ(c.field, field) << url;
  EXPECT_EQ(c.before, before) << url << " " << field;
  EXPECT_EQ(c.after, after) << url << " " << field;
  EXPECT_EQ(c.note, note) << url << " " << field;
}

TEST_F(DiffTest, NoSnapshotAndUnknownSite) {
  const std::int64_t site = add_site("A", "https://a.test");
  // A site with no snapshot and an id that add_site did not return give the same answer: a
  // successful result holding one explanatory entry, not an error.
  for (std::int64_t id : {site, std::int64_t{999}}) {
    auto d = compare_snapshots(store_, id);
    ASSERT_TRUE(d.ok());
    EXPECT_FALSE(d->comparable);
    EXPECT_FALSE(d->previous.has_value());
    EXPECT_FALSE(d->current.has_value());
    ASSERT_EQ(d->changes.size(), 1u);
    expect_change(d->changes[0], ChangeKind::Incomparable, "", "snapshot", "", "",
                  "Aucun audit encore. Lancez un premier audit.");
  }
}

TEST_F(DiffTest, OneSnapshot) {
  const std::int64_t site = add_site("A", "https://a.test");
  // The creation time is passed in because it reappears as the "after" value of the single change
  // below.
  const std::int64_t snap = save(site, {page("https://a.test", 200, "Accueil")}, "2026-01-02T03:04:05Z");
  auto d = compare_snapshots(store_, site);
  ASSERT_TRUE(d.ok());
  EXPECT_FALSE(d->comparable);
  EXPECT_FALSE(d->previous.has_value());
  ASSERT_TRUE(d->current.has_value());
  EXPECT_EQ(d->current->id, snap);
  ASSERT_EQ(d->changes.size(), 1u);
  // With no older snapshot, "before" is empty and "after" carries the time of the only one. The
  // url is empty because the entry concerns the audit as a whole, not a page.
  expect_change(d->changes[0], ChangeKind::Incomparable, "", "snapshot", "", "2026-01-02T03:04:05Z",
                "Premier audit conservé. Pas encore de comparaison.");
}

TEST_F(DiffTest, RuleVersionChangeHidesPageDifferences) {
  const std::int64_t site = add_site("A", "https://a.test");
  const std::int64_t old_snap = save(site, {page("https://a.test", 200, "Old")});
  save(site, {page("https://a.test", 404, "New")});
  // Rewrites the stored rule version of the older row only, so the two snapshots appear to come
  // from different rule sets.
  exec("UPDATE snapshots SET rule_version='vantorix-kx-0.0.9' WHERE id=" + std::to_string(old_snap));
  auto d = compare_snapshots(store_, site);
  ASSERT_TRUE(d.ok());
  EXPECT_FALSE(d->comparable);
  ASSERT_TRUE(d->previous && d->current);
  // Both the status (200 to 404) and the title (Old to New) differ, yet a single entry is
  // expected: page results from different rules are not compared.
  ASSERT_EQ(d->changes.size(), 1u);
  expect_change(d->changes[0], ChangeKind::MethodChanged, "", "rule_version", "vantorix-kx-0.0.9",
                "vantorix-kx-0.1.0",
                "La méthode de contrôle a changé (vantorix-kx-0.1.0). Vantorix ne présente pas ça comme une "
                "dégradation du site.");
}

TEST_F(DiffTest, SamePagesGiveNoChange) {
  const std::int64_t site = add_site("A", "https://a.test");
  // The second page has status 0 and no title in both audits, so those values must also compare as
  // equal.
  save(site, {page("https://a.test", 200, "T"), page("https://a.test/x", 0)});
  save(site, {page("https://a.test", 200, "T"), page("https://a.test/x", 0)});
  auto d = compare_snapshots(store_, site);
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d->comparable);
  EXPECT_TRUE(d->changes.empty());
}

TEST_F(DiffTest, PageChangesInUrlOrderThenGonePages) {
  const std::int64_t site = add_site("A", "https://s.test");
  // Saved out of url order (g before a), so the sorted result cannot come from insertion order.
  save(site, {
                 page("https://s.test/g", 0),
                 page("https://s.test/a", 200, "A"),
                 page("https://s.test/c", 200, "C"),
                 page("https://s.test/d", 200, "D"),
                 page("https://s.test/e", 404, "E"),
                 page("https://s.test/f", 0),
                 page("https://s.test/h", 200, "H"),
             });
  // The url c appears twice. Its last observation, 200 and "C", equals the older snapshot, so c
  // must add nothing to the list; taking the first one would report 500 and "other".
  save(site, {
                 page("https://s.test/d", 404, "D2"),
                 page("https://s.test/c", 500, "other"),  // replaced by the later observation of c
                 page("https://s.test/b", 200, "B"),
                 page("https://s.test/c", 200, "C"),
                 page("https://s.test/e", 200, "E"),
                 page("https://s.test/f", 200),
                 page("https://s.test/Z", 301),
                 page("https://s.test/h", 301, "H"),
             });
  auto d = compare_snapshots(store_, site);
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d->comparable);
  const std::string now_error = "une page auparavant accessible renvoie maintenant une erreur";
  const std::string changed = "le code HTTP a changé";
  const std::string fresh = "Page nouvelle dans le périmètre.";
  const std::string gone = "Page disparue du périmètre. Distinguer suppression volontaire et erreur.";
  // Nine entries: two for new pages (Z, b), two for d, one each for e, f and h, and two for gone
  // pages (a, g).
  ASSERT_EQ(d->changes.size(), 9u);
  const auto K = ChangeKind::SiteChanged;
  // "Z" comes before "b" because urls are ordered by character code, where capitals precede small
  // letters.
  expect_change(d->changes[0], K, "https://s.test/Z", "presence", "absente", "HTTP 301", fresh);
  expect_change(d->changes[1], K, "https://s.test/b", "presence", "absente", "HTTP 200", fresh);
  // Going from 200 to 404 earns the stronger note about a reachable page now failing. The status
  // entry comes before the title entry of the same page.
  expect_change(d->changes[2], K, "https://s.test/d", "http_status", "200", "404", now_error);
  expect_change(d->changes[3], K, "https://s.test/d", "title", "D", "D2", "Le titre visible a changé.");
  // A recovery from 404 to 200 gets the neutral note.
  expect_change(d->changes[4], K, "https://s.test/e", "http_status", "404", "200", changed);
  // An earlier status of 0 is printed as "0" and treated as an ordinary old value, not as a page
  // that was absent.
  expect_change(d->changes[5], K, "https://s.test/f", "http_status", "0", "200", changed);
  // A redirect is not an error: 200 to 301 keeps the neutral note.
  expect_change(d->changes[6], K, "https://s.test/h", "http_status", "200", "301", changed);
  // Gone pages follow all the others, so a comes after h here although its url sorts first. They
  // are in url order among themselves.
  expect_change(d->changes[7], K, "https://s.test/a", "presence", "HTTP 200", "absente", gone);
  expect_change(d->changes[8], K, "https://s.test/g", "presence", "HTTP 0", "absente", gone);
}

TEST_F(DiffTest, ComparesOnlyTheTwoNewestSnapshots) {
  const std::int64_t site = add_site("A", "https://a.test");
  // The oldest audit has status 500. If it took part in the comparison, a status change would
  // appear and the final check for an empty list would fail.
  save(site, {page("https://a.test", 500)});
  const std::int64_t s2 = save(site, {page("https://a.test", 200, "T")});
  const std::int64_t s3 = save(site, {page("https://a.test", 200, "T")});
  auto d = compare_snapshots(store_, site);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->previous->id, s2);
  EXPECT_EQ(d->current->id, s3);
  EXPECT_TRUE(d->changes.empty());
}

TEST_F(DiffTest, DatabaseErrorIsReturned) {
  const std::int64_t site = add_site("A", "https://a.test");
  save(site, {page("https://a.test", 200)});
  // The score must be rejected while the row is read, not cut down to fit. The site has one
  // snapshot only, so the error has to surface even when there is no older one to compare with.
  exec("UPDATE page_obs SET content_score=9999999999");  // beyond 32 bits
  auto d = compare_snapshots(store_, site);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().kind(), ErrorKind::Database);
}

TEST(DiffJson, KeyOrderAndNulls) {
  SnapshotDiff d;
  // The scores 50, 60 and 70 are the technical, content and geo scores in that order; distinct
  // numbers reveal a swap.
  d.current = Snapshot{7, 3, "vantorix-kx-0.1.0", "2026-01-02T03:04:05Z", 50, 60, 70};
  d.changes.push_back(Change{ChangeKind::Incomparable, "", "snapshot", "", "2026-01-02T03:04:05Z", "n"});
  // The keys are in alphabetical order at each level, unlike the pretty console form tested below.
  // The missing previous snapshot is written as null instead of being left out.
  const std::string expected =
      "{\"changes\":[{\"after\":\"2026-01-02T03:04:05Z\",\"before\":\"\",\"field\":\"snapshot\","
      "\"kind\":\"incomparable\",\"note\":\"n\",\"url\":\"\"}],\"comparable\":false,"
      "\"current\":{\"content_score\":60,\"created_at\":\"2026-01-02T03:04:05Z\",\"geo_score\":70,\"id\":7,"
      "\"rule_version\":\"vantorix-kx-0.1.0\",\"site_id\":3,\"tech_score\":50},\"previous\":null}";
  EXPECT_EQ(value_to_compact_json(diff_json(d)), expected);
  SnapshotDiff copy = d;
  // Passing a moved diff must give the same text as passing a named one. A copy is moved so that d
  // stays intact.
  EXPECT_EQ(value_to_compact_json(diff_json(std::move(copy))), expected);
}

TEST(ConsoleDiff, PrettyDocument) {
  SnapshotDiff d;
  d.comparable = true;
  d.previous = Snapshot{6, 3, "vantorix-kx-0.1.0", "2026-01-01T00:00:00Z", 1, 2, 3};
  d.current = Snapshot{7, 3, "vantorix-kx-0.1.0", "2026-01-02T00:00:00Z", 4, 5, 6};
  d.changes.push_back(Change{ChangeKind::SiteChanged, "https://a.test/x", "title", "A", "B", "Le titre"});
  // The line breaks and two-space indents of the raw string are part of the expected text, so
  // reindenting it breaks the comparison. Keys are not sorted here: "comparable" leads and
  // "changes" closes.
  const std::string expected = R"({
  "comparable": true,
  "previous": {
    "id": 6,
    "site_id": 3,
    "rule_version": "vantorix-kx-0.1.0",
    "created_at": "2026-01-01T00:00:00Z",
    "tech_score": 1,
    "content_score": 2,
    "geo_score": 3
  },
  "current": {
    "id": 7,
    "site_id": 3,
    "rule_version": "vantorix-kx-0.1.0",
    "created_at": "2026-01-02T00:00:00Z",
    "tech_score": 4,
    "content_score": 5,
    "geo_score": 6
  },
  "changes": [
    {
      "kind": "site_changed",
      "url": "https://a.test/x",
      "field": "title",
      "before": "A",
      "after": "B",
      "note": "Le titre"
    }
  ]
})";
  EXPECT_EQ(*write_diff_json(d), expected);

  SnapshotDiff none;
  none.changes.push_back(Change{ChangeKind::MethodChanged, "", "rule_version", "a", "b", "n"});
  const std::string out = *write_diff_json(none);
  // The search text includes the indents, which pins the two nulls as neighbouring top-level
  // members.
  EXPECT_NE(out.find("  \"previous\": null,\n  \"current\": null,\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\"kind\": \"method_changed\""), std::string::npos);
  SnapshotDiff empty;
  // A default diff is not comparable, and its empty list stays on one line as [].
  EXPECT_EQ(*write_diff_json(empty),
            "{\n  \"comparable\": false,\n  \"previous\": null,\n  \"current\": null,\n  \"changes\": []\n}");
}

TEST(ConsoleAuditOutcome, PrettyDocument) {
  AuditOutcome o;
  o.site = Site{2, "Mon site", "https://a.test", {"/tarifs", "https://b.test/x"}, "2026-01-01T00:00:00Z"};
  o.snapshot_id = 9;
  o.tech_score = 50;
  o.content_score = 60;
  o.geo_score = 70;
  o.pages = 3;
  Contradiction c;
  c.key = "acme";
  // Each value is paired with the page it was seen on. The writer turns a pair into a two-element
  // array, not an object with named keys.
  c.values = {{"1.2.3", "https://a.test"}, {"1.3.0", "https://b.test/x"}};
  c.note = "n";
  o.contradictions.push_back(c);
  const std::string expected = R"({
  "site": {
    "id": 2,
    "name": "Mon site",
    "origin": "https://a.test",
    "important": [
      "/tarifs",
      "https://b.test/x"
    ],
    "created_at": "2026-01-01T00:00:00Z"
  },
  "snapshot_id": 9,
  "tech_score": 50,
  "content_score": 60,
  "geo_score": 70,
  "pages": 3,
  "contradictions": [
    {
      "key": "acme",
      "values": [
        [
          "1.2.3",
          "https://a.test"
        ],
        [
          "1.3.0",
          "https://b.test/x"
        ]
      ],
      "note": "n"
    }
  ]
})";
  EXPECT_EQ(*write_audit_outcome_json(o), expected);
  // Emptied lists must still be written as [] rather than dropped. The brace after
  // "contradictions" in the second search also pins it as the last member.
  o.contradictions.clear();
  o.site.important.clear();
  const std::string plain = *write_audit_outcome_json(o);
  EXPECT_NE(plain.find("\"important\": [],"), std::string::npos);
  EXPECT_NE(plain.find("\"contradictions\": []\n}"), std::string::npos);
}

}  // namespace
}  // namespace vx
