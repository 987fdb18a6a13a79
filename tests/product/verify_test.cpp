/*
 * Checks how a mission is verified: the address in its expected JSON is fetched again, and the
 * answer decides the new status. The fixture joins a store with a local site that serves one page
 * per status code. Each test inserts a mission, runs verify_mission with a client of that site,
 * then compares the returned outcome with the row read back from the store. The hit log of the
 * site shows whether a request was made at all.
 */
#include <gtest/gtest.h>

#include "support/db_fixture.hpp"
#include "product/missions.hpp"
#include "product/verify.hpp"
#include "support/site_server.hpp"
#include "store/missions.hpp"

namespace vx {
namespace {

using testing_product::DbTest;
using testing_product::Page;
using testing_product::SiteServer;
using testing_product::text_page;

class VerifyTest : public DbTest {
 protected:
  // The base fixture is set up first. A failed assertion in SetUp keeps the test body from
  // running, so no test goes on without a listening server.
  void SetUp() override {
    DbTest::SetUp();
    ASSERT_TRUE(server_.ok());
    for (int status : {200, 204, 301, 404, 410, 500}) {
      server_.set("/s" + std::to_string(status), text_page(status, "x"));
    }
  }

  // Inserts the mission and reads it back, so the record passed to the verification carries the id
  // under which its result is stored.
  MissionRecord mission(const std::string& expected_json) {
    auto id = insert_mission(store_, NewMission{1, std::nullopt, "t", "b", expected_json});
    EXPECT_TRUE(id.ok());
    return *get_mission(store_, *id);
  }

  // Keeps apart what the site answers and what the mission expects: with 404 and 200, the address
  // ends in /s404 while the expected status is 200.
  std::string expect_at(int answer, std::optional<std::uint16_t> status) {
    return write_expected_json(Expected{server_.origin() + "/s" + std::to_string(answer), status, std::nullopt});
  }

  // A fixture object is built for each test, so pages and hits do not carry over from one test to
  // the next.
  SiteServer server_;
};

// When 200 is expected, 404 means deleted, 410 and 500 leave the mission open, and 200, 204 and
// 301 verify it. The texts also tell an exact match from an answer that is merely reachable.
TEST_F(VerifyTest, DecisionTable) {
  const HttpClient client = server_.client();
  struct Case {
    int answer;
    std::optional<std::uint16_t> expected;
    const char* status;
    const char* result;
    const char* note;
  };
  const Case cases[] = {
      {404, 200, "deleted", "Page absente (404). Distinguer suppression volontaire.",
       "Page en 404. Ce n'est pas une correction du contenu."},
      {500, 200, "open", "Toujours HTTP 500", "Toujours HTTP 500 — correction non constatée."},
      {410, 200, "open", "Toujours HTTP 410", "Toujours HTTP 410 — correction non constatée."},
      {200, 200, "verified", "HTTP 200", "Contrôle OK : HTTP 200 sur la version servie."},
      {204, 200, "verified", "HTTP 204 observé après republish", "Page joignable (HTTP 204)."},
      {301, 200, "verified", "HTTP 301 observé après republish", "Page joignable (HTTP 301)."},
      {404, 404, "verified", "HTTP 404", "Contrôle OK : HTTP 404 sur la version servie."},
      // A non-200 expected status verifies on any answer.
      {500, 404, "verified", "HTTP 500 observé après republish", "Page joignable (HTTP 500)."},
      {404, std::nullopt, "verified", "HTTP 404 observé après republish", "Page joignable (HTTP 404)."},
  };
  for (const auto& c : cases) {
    // Each case gets a mission of its own, so a stored result cannot come from the case before.
    const MissionRecord m = mission(expect_at(c.answer, c.expected));
    auto out = verify_mission(store_, client, m);
    ASSERT_TRUE(out.ok()) << out.error().text();
    EXPECT_EQ(*out, (VerifyOutcome{c.status, c.note})) << c.answer;
    // Read again from the store, because m is a copy taken before the verification.
    const MissionRecord stored = *get_mission(store_, m.id);
    EXPECT_EQ(stored.status, c.status) << c.answer;
    EXPECT_EQ(stored.verify_result, c.result) << c.answer;
    ASSERT_TRUE(stored.verified_at.has_value());
    // Twenty characters is the length of a UTC stamp in whole seconds, such as
    // 2026-03-05T14:07:09Z.
    EXPECT_EQ(stored.verified_at->size(), 20u);
  }
}

TEST_F(VerifyTest, NoUrlMeansNoRequest) {
  const HttpClient client = server_.client();
  // An object without a url, text that is not JSON, an array of two items, a repeated url key and
  // an empty url are all treated as having no address.
  for (const char* text : {"{}", "not json", "[\"x\",null]", "{\"url\":\"a\",\"url\":\"b\"}", "{\"url\":\"\"}"}) {
    // Cleared on each turn, so that a hit found below belongs to the current text.
    server_.clear_hits();
    auto out = verify_mission(store_, client, mission(text));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, (VerifyOutcome{"unverifiable", "Pas d'URL à revérifier."})) << text;
    EXPECT_TRUE(server_.hits().empty()) << text;
  }
  const MissionRecord m = mission("{}");
  ASSERT_TRUE(verify_mission(store_, client, m).ok());
  // The stored text differs from the note returned to the caller, so both are checked.
  EXPECT_EQ(get_mission(store_, m.id)->verify_result, "URL de réception absente");
}

TEST_F(VerifyTest, ArrayFormWithNullStatus) {
  // The array gives address, status and title by position. With a null status even an answer of
  // 500 verifies the mission.
  const MissionRecord m = mission("[\"" + server_.origin() + "/s500\",null,null]");
  auto out = verify_mission(store_, server_.client(), m);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->status, "verified");
}

TEST_F(VerifyTest, RefusedFetchIsUnverifiable) {
  const MissionRecord m = mission("{\"url\":\"http://private.test/x\",\"status\":200,\"title_contains\":null}");
  auto out = verify_mission(store_, server_.client(), m);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->status, "unverifiable");
  const MissionRecord stored = *get_mission(store_, m.id);
  ASSERT_TRUE(stored.verify_result.has_value());
  EXPECT_FALSE(stored.verify_result->empty());
  // The note is a fixed prefix followed by the stored reason, so the test need not know the
  // wording of the refusal.
  EXPECT_EQ(out->note, "Non vérifiable : " + *stored.verify_result);
}

TEST_F(VerifyTest, SecondVerificationOverwritesTheFirst) {
  const HttpClient client = server_.client();
  const MissionRecord m = mission(write_expected_json(Expected{server_.origin() + "/page", 200, std::nullopt}));
  // The page changes between two verifications of the same mission: 500 gives open, then 200 gives
  // verified and replaces the stored result.
  server_.set("/page", text_page(500, "x"));
  ASSERT_EQ(verify_mission(store_, client, m)->status, "open");
  server_.set("/page", text_page(200, "x"));
  ASSERT_EQ(verify_mission(store_, client, m)->status, "verified");
  const MissionRecord stored = *get_mission(store_, m.id);
  EXPECT_EQ(stored.status, "verified");
  EXPECT_EQ(stored.verify_result, "HTTP 200");
}

TEST_F(VerifyTest, ById) {
  const MissionRecord m = mission(expect_at(500, 200));
  // m is the last mission inserted, so the next id is unused. The lookup fails before a request
  // goes out, as the empty hit log confirms.
  auto missing = verify_mission_by_id(store_, server_.client(), m.id + 1);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "mission " + std::to_string(m.id + 1) + " introuvable");
  EXPECT_TRUE(server_.hits().empty());

  auto out = verify_mission_by_id(store_, server_.client(), m.id);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(out->status, "open");
  EXPECT_EQ(get_mission(store_, m.id)->status, "open");
  EXPECT_EQ(server_.hits().size(), 1u);
}

TEST_F(VerifyTest, StoreFailureIsTheOnlyError) {
  const MissionRecord m = mission("{}");
  // Created after the insert, since the trigger aborts updates only. The mission has no address,
  // so no fetch is involved and the failure comes from saving the result.
  exec("CREATE TRIGGER no_update BEFORE UPDATE ON missions BEGIN SELECT RAISE(ABORT, 'read only'); END");
  auto out = verify_mission(store_, server_.client(), m);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind(), ErrorKind::Database);
}

}  // namespace
}  // namespace vx
