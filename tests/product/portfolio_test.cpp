// The portfolio read in one go, against the per-site reads it replaces; and
// the registration of a site, alone, on the unique-origin conflict, and raced
// by two connections to one file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <barrier>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/db_fixture.hpp"
#include "product/portfolio.hpp"
#include "store/missions.hpp"

namespace vx {
namespace {

using testing_product::claim;
using testing_product::DbTest;
using testing_product::page;

class PortfolioTest : public DbTest {
 protected:
  // Sites never audited, audited once (with a contradiction) and many times,
  // their snapshots saved in an interleaved order, and missions.
  void fill() {
    add_site("Jamais", "https://never.test");
    const std::int64_t once = add_site("Une fois", "https://once.test");
    const std::int64_t many = add_site("Souvent", "https://many.test");
    const std::int64_t two = add_site("Deux", "https://two.test");
    add_site("Jamais non plus", "https://never-either.test");
    for (int i = 0; i < 6; ++i) {
      save(many, {page("https://many.test", i % 2 ? 200 : 404, "T" + std::to_string(i % 3))},
           "2026-03-0" + std::to_string(i + 1) + "T10:00:00Z");
      if (i == 2) {
        save(once, {page("https://once.test", 200, "", {claim("acme", "1.2", "https://once.test")}),
                    page("https://once.test/doc", 200, "", {claim("acme", "1.3", "https://once.test/doc")})});
      }
      if (i == 1 || i == 4) save(two, {page("https://two.test", 200, "T")});
    }
    for (const std::int64_t site : {many, two}) {
      ASSERT_TRUE(insert_mission(store_, NewMission{site, std::nullopt, "Mission", "Corps", "{}"}).ok());
    }
  }

  std::int64_t count_sites() {
    auto sites = list_sites(store_);
    EXPECT_TRUE(sites.ok());
    return sites.ok() ? static_cast<std::int64_t>(sites->size()) : -1;
  }
};

TEST_F(PortfolioTest, ReadInOneGoGivesWhatThePerSiteReadsGive) {
  for (const bool filled : {false, true}) {
    SCOPED_TRACE(filled);
    if (filled) fill();
    auto view = read_portfolio(store_);
    ASSERT_TRUE(view.ok()) << view.error().text();

    auto sites = list_sites(store_);
    ASSERT_TRUE(sites.ok());
    std::vector<std::vector<Snapshot>> newest;
    for (const Site& s : *sites) newest.push_back(*list_snapshots(store_, s.id, 2));
    auto situations = list_actions_of(store_, *sites, newest);
    ASSERT_TRUE(situations.ok());
    auto missions = list_missions(store_, std::nullopt);
    ASSERT_TRUE(missions.ok());

    EXPECT_EQ(view->sites, *sites);
    EXPECT_EQ(view->newest, newest);
    EXPECT_EQ(view->situations, *situations);
    EXPECT_EQ(view->situations, *list_actions(store_));
    EXPECT_EQ(view->missions, *missions);
    if (filled) {
      ASSERT_EQ(view->newest.size(), 5u);
      EXPECT_EQ(view->newest[0].size(), 0u);
      EXPECT_EQ(view->newest[1].size(), 1u);
      EXPECT_EQ(view->newest[2].size(), 2u);
      EXPECT_EQ(view->missions.size(), 2u);
    }
  }
}

TEST_F(PortfolioTest, ReadFailsOnAnUnreadableNewestSnapshot) {
  fill();
  // Beyond the two newest of its site, a bad row is not read.
  exec("UPDATE snapshots SET geo_score=2147483648 WHERE id=(SELECT min(id) FROM snapshots)");
  ASSERT_TRUE(read_portfolio(store_).ok());
  exec("UPDATE snapshots SET geo_score=2147483648 WHERE id=(SELECT max(id) FROM snapshots)");
  auto view = read_portfolio(store_);
  ASSERT_FALSE(view.ok());
  EXPECT_EQ(view.error().text(), "database: integer 2147483648 is out of range at index 6");
}

TEST_F(PortfolioTest, RegisterReusesTheSiteOfTheOrigin) {
  auto first = register_site(store_, "Premier", "https://site.test/", {"/a", "/b"});
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_FALSE(first->already_there);
  EXPECT_EQ(first->site.name, "Premier");
  EXPECT_EQ(first->site.origin, "https://site.test");
  EXPECT_EQ(first->site.important, (std::vector<std::string>{"/a", "/b"}));

  auto again = register_site(store_, "Autre nom", "https://site.test///", {});
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_TRUE(again->already_there);
  EXPECT_EQ(again->site, first->site);
  EXPECT_EQ(count_sites(), 1);
}

// Only a caller of the product layer can hand a name that is not UTF-8 (the
// command line refuses one, the dashboard repairs one): each stray byte
// counts as one character, so a run of bytes that decode to nothing whole
// cannot pass as a short name.
TEST(SiteFields, NameBytesOutsideUtf8CountOneCharacterEach) {
  const std::pair<std::string, bool> cases[] = {
      {std::string(256, '\xff'), true},
      {std::string(257, '\xff'), false},
      {std::string(257, '\x80'), false},  // continuation bytes without a lead byte
      {std::string(255, 'a') + "\xe2\x82", false},  // a cut sequence: two bytes, two characters
      {std::string(254, 'a') + "\xe2\x82", true},
  };
  for (const auto& [name, accepted] : cases) {
    const Status<> st = check_site_fields(name, "https://site.test", {});
    EXPECT_EQ(st.ok(), accepted) << name.size() << " bytes";
    if (!st.ok()) {
      EXPECT_EQ(st.error().kind(), ErrorKind::Message);
      EXPECT_EQ(st.error().text(), SITE_NAME_TOO_LONG);
    }
  }
}

// Runs `work` once, from inside this connection, just as the statement whose
// text begins with `sql` starts, before it takes any lock.
class BeforeStatement {
 public:
  BeforeStatement(Store& store, std::string sql, std::function<void()> work)
      : db_(store.handle()), sql_(std::move(sql)), work_(std::move(work)) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &BeforeStatement::on_trace, this);
  }
  ~BeforeStatement() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  int runs() const { return runs_; }

 private:
  static int on_trace(unsigned, void* self, void* stmt, void*) {
    auto* me = static_cast<BeforeStatement*>(self);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (me->runs_ == 0 && sql != nullptr && std::string_view(sql).starts_with(me->sql_)) {
      ++me->runs_;
      me->work_();
    }
    return 0;
  }
  sqlite3* db_;
  std::string sql_;
  std::function<void()> work_;
  int runs_ = 0;
};

TEST_F(PortfolioTest, OriginStoredByAnotherConnectionBetweenLookupAndInsert) {
  Store other = reopen();
  std::int64_t other_id = 0;
  BeforeStatement hook(store_, "INSERT INTO sites", [&] {
    auto s = insert_site(other, "Autre connexion", "https://race.test", {"/x"});
    ASSERT_TRUE(s.ok()) << s.error().text();
    other_id = s->id;
  });
  auto r = register_site(store_, "Moi", "https://race.test/", {});
  ASSERT_EQ(hook.runs(), 1);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_TRUE(r->already_there);
  EXPECT_EQ(r->site.id, other_id);
  EXPECT_EQ(r->site.name, "Autre connexion");
  EXPECT_EQ(r->site.important, (std::vector<std::string>{"/x"}));
  EXPECT_EQ(count_sites(), 1);
}

TEST_F(PortfolioTest, OtherInsertFailuresAreReturnedAsTheyAre) {
  // Another connection holds the write lock beyond the busy timeout.
  Store other = reopen();
  ASSERT_TRUE(other.execute("BEGIN IMMEDIATE").ok());
  ASSERT_EQ(sqlite3_busy_timeout(store_.handle(), 20), SQLITE_OK);
  auto r = register_site(store_, "Moi", "https://locked.test", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "database: database is locked");
  ASSERT_TRUE(other.execute("ROLLBACK").ok());
}

TEST_F(PortfolioTest, TwoConnectionsRegisteringOneOriginAtOnceGetTheSameSite) {
  constexpr int ROUNDS = 150;
  std::barrier start(2);
  struct Outcome {
    std::vector<std::int64_t> ids;
    std::vector<bool> already;
    std::vector<std::string> errors;
  };
  Outcome outcomes[2];
  auto racer = [&](int who) {
    Store store = reopen();
    Outcome& out = outcomes[who];
    for (int round = 0; round < ROUNDS; ++round) {
      start.arrive_and_wait();
      auto r = register_site(store, "Site " + std::to_string(who), "https://r" + std::to_string(round) + ".test",
                             {});
      if (!r) {
        out.errors.push_back(r.error().text());
        out.ids.push_back(0);
        out.already.push_back(false);
        continue;
      }
      out.ids.push_back(r->site.id);
      out.already.push_back(r->already_there);
    }
  };
  std::thread a(racer, 0);
  std::thread b(racer, 1);
  a.join();
  b.join();

  for (const Outcome& o : outcomes) {
    EXPECT_TRUE(o.errors.empty()) << o.errors.size() << " errors, the first: " << o.errors.front();
  }
  int differing = 0;
  int both_or_neither = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    differing += outcomes[0].ids[round] != outcomes[1].ids[round] ? 1 : 0;
    // Exactly one of the two stored it.
    both_or_neither += outcomes[0].already[round] == outcomes[1].already[round] ? 1 : 0;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(both_or_neither, 0);
  EXPECT_EQ(count_sites(), ROUNDS);
}

}  // namespace
}  // namespace vx
