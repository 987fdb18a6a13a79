/*
 * Creates missions from saved snapshots and checks the stored rows, and pins the JSON that holds a
 * mission's expected answer. The database cases save snapshots through the fixture, call
 * create_missions, then hold the stored rows against the returned ids. Save order matters: page
 * changes come from comparing the later snapshot with the earlier one, while a contradiction can
 * come from a single snapshot.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "support/db_fixture.hpp"
#include "product/missions.hpp"
#include "store/missions.hpp"

namespace vx {
namespace {

using testing_product::claim;
using testing_product::DbTest;
using testing_product::page;

class MissionsTest : public DbTest {
 protected:
  // list_missions puts the newest first; reversing the copy makes index i match the i-th id
  // returned by create_missions, and back() the mission filed last.
  std::vector<MissionRecord> missions(std::int64_t site) {
    auto list = list_missions(store_, site);
    EXPECT_TRUE(list.ok());
    std::vector<MissionRecord> v = *list;
    std::reverse(v.begin(), v.end());  // oldest first
    return v;
  }
};

// Both forms write the same three keys in the same order: an absent value becomes null and is not
// left out, while an empty url stays "".
TEST(ExpectedJson, WriteForms) {
  EXPECT_EQ(write_expected_json(Expected{"https://a.test/x", 200, std::nullopt}),
            "{\"url\":\"https://a.test/x\",\"status\":200,\"title_contains\":null}");
  EXPECT_EQ(write_expected_json(Expected{"", std::nullopt, "l\u00e9 \"q\"\n"}),
            "{\"url\":\"\",\"status\":null,\"title_contains\":\"l\u00e9 \\\"q\\\"\\n\"}");
}

// Reading reports no error: a text is accepted whole or yields an empty Expected. One bad field
// loses the rest, so a good url beside status 65536 is dropped too.
TEST(ExpectedJson, LenientReading) {
  const Expected none{};
  struct Case {
    const char* text;
    Expected want;
  };
  // Unknown keys are skipped, even when repeated or nested, and an array is read by position if it
  // has exactly three elements. Known keys are stricter: url may not appear twice, and status must
  // be an integer from 0 to 65535, so 200.0 and "200" are refused.
  const Case cases[] = {
      {"{\"url\":\"u\",\"status\":200,\"title_contains\":null}", {"u", 200, std::nullopt}},
      {" \t\r\n{\"url\":\"u\"} \n", {"u", std::nullopt, std::nullopt}},
      {"{\"status\":404,\"url\":\"u\",\"x\":[1,{\"url\":3}],\"title_contains\":\"t\"}", {"u", 404, "t"}},
      {"{\"url\":\"u\",\"status\":null}", {"u", std::nullopt, std::nullopt}},
      {"[\"u\",null,null]", {"u", std::nullopt, std::nullopt}},
      {"[\"u\",0,\"t\"]", {"u", 0, "t"}},
      {"{\"url\":\"u\",\"status\":65535}", {"u", 65535, std::nullopt}},
      {"{\"url\":\"u\",\"x\":1,\"x\":2}", {"u", std::nullopt, std::nullopt}},
      // Unreadable texts.
      {"{}", none},
      {"", none},
      {"not json", none},
      {"null", none},
      {"\"u\"", none},
      {"[\"u\",null]", none},
      {"[\"u\",null,null,null]", none},
      {"{\"url\":\"u\",\"url\":\"v\"}", none},
      {"{\"url\":\"u\",\"status\":65536}", none},
      {"{\"url\":\"u\",\"status\":-1}", none},
      {"{\"url\":\"u\",\"status\":200.0}", none},
      {"{\"url\":\"u\",\"status\":\"200\"}", none},
      {"{\"url\":1}", none},
      {"{\"url\":\"u\",\"title_contains\":5}", none},
      {"{\"url\":\"u\"} x", none},
      {"{\"url\":\"u\"}{}", none},
      {"\f{\"url\":\"u\"}", none},
  };
  for (const auto& c : cases) EXPECT_EQ(read_expected_json(c.text), c.want) << c.text;
}

TEST_F(MissionsTest, SiteWithoutSnapshotGetsNothing) {
  const std::int64_t site = add_site("S", "https://s.test");
  auto ids = create_missions(store_, site);
  ASSERT_TRUE(ids.ok()) << ids.error().text();
  EXPECT_TRUE(ids->empty());
}

TEST_F(MissionsTest, ContradictionMissionOfAFirstAudit) {
  const std::int64_t site = add_site("S", "https://s.test");
  const std::int64_t snap =
      save(site, {page("https://s.test", 200, "", {claim("acme", "1.2.3", "https://s.test")}),
                  page("https://s.test/doc", 200, "", {claim("acme", "1.3.0", "https://s.test/doc")})});
  auto ids = create_missions(store_, site);
  ASSERT_TRUE(ids.ok()) << ids.error().text();
  ASSERT_EQ(ids->size(), 1u);
  const auto list = missions(site);
  ASSERT_EQ(list.size(), 1u);
  const MissionRecord& m = list[0];
  EXPECT_EQ(m.id, (*ids)[0]);
  EXPECT_EQ(m.snapshot_id, snap);
  EXPECT_EQ(m.status, "open");
  EXPECT_EQ(m.title, "Cohérence — acme");
  EXPECT_EQ(m.expected_json, "{\"url\":\"https://s.test\",\"status\":200,\"title_contains\":null}");
  const std::string body =
      "# Mission Vantorix — cohérence\n"
      "\n"
      "## Constat\n"
      "Contradiction sur `acme`.\n"
      "\n"
      "- `1.2.3` ← https://s.test\n"
      "- `1.3.0` ← https://s.test/doc\n"
      "\n"
      "Documents : https://s.test, https://s.test/doc\n"
      "\n"
      "## Justification\n"
      "Même information, sources publiques différentes.\n"
      "\n"
      "## Résultat attendu\n"
      "Une seule version de référence, les autres documents alignés ou explicitement marqués comme archives.\n"
      "\n"
      "## Périmètre\n"
      "Textes publics listés. Pas de modification automatique.\n"
      "\n"
      "## Précautions\n"
      "Deux versions peuvent coexister volontairement (bêta privée vs publique). Le propriétaire choisit la "
      "référence.\n"
      "\n"
      "## Réception\n"
      "Les extraits comparés ne se contredisent plus, ou l'écart est documenté.\n";
  EXPECT_EQ(m.body_md, body);
}

// Five differences give one mission each. The expected status is that of the earlier snapshot: 200
// for /a, which now answers 404, and 0 for /b, which now answers 200. /new has no earlier state
// and gets the 200 it was first seen with.
TEST_F(MissionsTest, SiteChangeMissionsAndTheirExpectedStatus) {
  const std::int64_t site = add_site("S", "https://s.test");
  save(site, {page("https://s.test/a", 200, "A"), page("https://s.test/b", 0), page("https://s.test/gone", 200),
              page("https://s.test/t", 200, "Old")});
  const std::int64_t snap = save(site, {page("https://s.test/a", 404, "A"), page("https://s.test/b", 200),
                                        page("https://s.test/new", 200), page("https://s.test/t", 200, "New")});
  auto ids = create_missions(store_, site);
  ASSERT_TRUE(ids.ok()) << ids.error().text();
  const auto list = missions(site);
  ASSERT_EQ(list.size(), 5u);
  struct Want {
    const char* title;
    const char* expected;
  };
  // Filing order: the pages of the newer snapshot first, then /gone, which only the older one
  // holds. Even the title mission leaves title_contains null.
  const Want want[] = {
      {"http_status — https://s.test/a", "{\"url\":\"https://s.test/a\",\"status\":200,\"title_contains\":null}"},
      {"http_status — https://s.test/b", "{\"url\":\"https://s.test/b\",\"status\":0,\"title_contains\":null}"},
      {"presence — https://s.test/new", "{\"url\":\"https://s.test/new\",\"status\":200,\"title_contains\":null}"},
      {"title — https://s.test/t", "{\"url\":\"https://s.test/t\",\"status\":200,\"title_contains\":null}"},
      {"presence — https://s.test/gone", "{\"url\":\"https://s.test/gone\",\"status\":200,\"title_contains\":null}"},
  };
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(list[i].id, (*ids)[i]);
    EXPECT_EQ(list[i].title, want[i].title);
    EXPECT_EQ(list[i].expected_json, want[i].expected);
    EXPECT_EQ(list[i].snapshot_id, snap);
  }
  const std::string body =
      "# Mission Vantorix\n"
      "\n"
      "## Constat\n"
      "une page auparavant accessible renvoie maintenant une erreur\n"
      "\n"
      "- Page : https://s.test/a\n"
      "- Champ : http_status\n"
      "- Avant : 200\n"
      "- Après : 404\n"
      "\n"
      "## Justification\n"
      "Observation enregistrée dans un snapshot local, méthode `vantorix-kx-0.1.0`.\n"
      "\n"
      "## Résultat attendu\n"
      "Rétablir un comportement cohérent avec l'état de référence, ou documenter une exclusion volontaire.\n"
      "\n"
      "## Périmètre\n"
      "Uniquement les documents listés. Vantorix n'écrit pas sur le site cible.\n"
      "\n"
      "## Précautions\n"
      "Ne pas supprimer la page pour « faire disparaître » l'alerte. Une suppression volontaire doit être "
      "marquée comme telle.\n"
      "\n"
      "## Réception\n"
      "Après publication, relancer la vérification Vantorix sur l'URL réellement servie.\n";
  EXPECT_EQ(list[0].body_md, body);
}

// Duplicates are told by title among open missions. The change from 200 to 500 still exists at the
// second call, yet nothing is filed while its mission is open.
TEST_F(MissionsTest, OpenTitlesAreNotFiledTwice) {
  const std::int64_t site = add_site("S", "https://s.test");
  save(site, {page("https://s.test/a", 200)});
  save(site, {page("https://s.test/a", 500)});
  auto first = create_missions(store_, site);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->size(), 1u);
  auto second = create_missions(store_, site);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->empty());

  // Once it is no longer open, the same title may be filed again.
  for (const char* status : {"verified", "deleted", "unverifiable"}) {
    // Read again in each round so that back() is the mission filed last, the one still open.
    // Updating an older, already closed row would leave the title taken.
    const auto list = missions(site);
    ASSERT_TRUE(update_mission_status(store_, list.back().id, status, "note").ok());
    auto again = create_missions(store_, site);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->size(), 1u) << status;
  }
  // One first mission and three refiled ones make 4: closed rows are kept and still listed, even
  // those marked deleted.
  EXPECT_EQ(missions(site).size(), 4u);
}

// Snapshots with different rule versions are not compared, so the change from 200 to 404 on /a
// files nothing. The contradiction lies within the newest snapshot alone and is therefore kept.
TEST_F(MissionsTest, MethodChangeKeepsOnlyContradictionMissions) {
  const std::int64_t site = add_site("S", "https://s.test");
  const std::int64_t old_snap = save(site, {page("https://s.test/a", 200)});
  save(site, {page("https://s.test/a", 404, "", {claim("k", "1.0.0", "https://s.test/a"),
                                                  claim("k", "2.0.0", "https://s.test/b")})});
  exec("UPDATE snapshots SET rule_version='old' WHERE id=" + std::to_string(old_snap));
  auto ids = create_missions(store_, site);
  ASSERT_TRUE(ids.ok());
  const auto list = missions(site);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].title, "Cohérence — k");
}

TEST_F(MissionsTest, AFailedInsertLeavesNoMissionBehind) {
  const std::int64_t site = add_site("S", "https://s.test");
  save(site, {page("https://s.test/a", 200), page("https://s.test/b", 200)});
  save(site, {page("https://s.test/a", 500), page("https://s.test/b", 500)});
  // Refuses only titles ending in /b. SQLite's ABORT undoes the failing statement but keeps the
  // transaction open with its earlier inserts, so create_missions must roll back itself to leave
  // no /a mission.
  exec("CREATE TRIGGER refuse_b BEFORE INSERT ON missions WHEN NEW.title LIKE '%/b' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto ids = create_missions(store_, site);
  ASSERT_FALSE(ids.ok());
  EXPECT_EQ(ids.error().kind(), ErrorKind::Database);
  EXPECT_TRUE(missions(site).empty());
  // The connection is usable afterwards and not left inside a transaction.
  exec("DROP TRIGGER refuse_b");
  auto retry = create_missions(store_, site);
  ASSERT_TRUE(retry.ok()) << retry.error().text();
  EXPECT_EQ(retry->size(), 2u);
}

// Ten changed pages mean ten missions, and six callers try to file them all. Looking up open
// titles and inserting must act as one step across connections, or two callers could both find a
// title free and both insert it.
TEST_F(MissionsTest, ConcurrentCallersFileEachMissionOnce) {
  const std::int64_t site = add_site("S", "https://s.test");
  std::vector<PageObs> before, after;
  for (int i = 0; i < 10; ++i) {
    before.push_back(page("https://s.test/" + std::to_string(i), 200));
    after.push_back(page("https://s.test/" + std::to_string(i), 503));
  }
  save(site, before);
  save(site, after);

  constexpr int kThreads = 6;
  std::vector<std::thread> threads;
  // Each thread writes only the slot of its own index, and both vectors have their full size
  // before the first thread starts, so no lock is needed.
  std::vector<std::size_t> created(kThreads, 0);
  std::vector<std::string> errors(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; what is captured by reference outlives the
    // threads because they are joined below.
    threads.emplace_back([&, t] {
      Store s = reopen();
      auto ids = create_missions(s, site);
      if (ids.ok()) {
        created[t] = ids->size();
      } else {
        errors[t] = ids.error().text();
      }
    });
  }
  for (auto& th : threads) th.join();
  // The split between threads is left open: one may report 10 and the others 0. Only the sum is
  // fixed, and duplicates would push it above 10.
  std::size_t total = 0;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(errors[t], "") << t;
    total += created[t];
  }
  EXPECT_EQ(total, 10u);
  const auto list = missions(site);
  std::set<std::string> titles;
  for (const auto& m : list) titles.insert(m.title);
  EXPECT_EQ(list.size(), 10u);
  EXPECT_EQ(titles.size(), 10u);
}

}  // namespace
}  // namespace vx
