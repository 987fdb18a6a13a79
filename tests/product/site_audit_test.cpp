/*
 * Audits a registered site from end to end: builds the list of URLs, fetches them from a test
 * server, stores one snapshot and reads it back from the database. The list comes from the site's
 * origin and its important paths, and its sorted order is also the order of the stored
 * observations, which the index-based checks rely on. The home page decides whether anything is
 * stored; other pages may fail and are still recorded.
 */
#include <gtest/gtest.h>

#include "support/db_fixture.hpp"
#include "product/site_audit.hpp"
#include "records/json_write.hpp"
#include "support/site_server.hpp"
#include "store/page_obs.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"

namespace vx {
namespace {

using testing_product::DbTest;
using testing_product::html_page;
using testing_product::Page;
using testing_product::SiteServer;
using testing_product::text_page;

Site site_with(std::string origin, std::vector<std::string> important) {
  Site s;
  s.id = 1;
  s.name = "S";
  s.origin = std::move(origin);
  s.important = std::move(important);
  return s;
}

// Relative entries are resolved against the origin, then the list is sorted as text and freed of
// duplicates: "tarifs" and "/tarifs" end up as one URL.
TEST(SiteAuditUrls, ListBuilding) {
  using V = std::vector<std::string>;
  EXPECT_EQ(site_audit_urls(site_with("https://a.test", {})), V{"https://a.test"});
  EXPECT_EQ(site_audit_urls(site_with("https://a.test", {"tarifs", "/tarifs"})),
            (V{"https://a.test", "https://a.test/tarifs"}));
  // The origin has no final slash, so "page" replaces "sec" and does not go below it, while "/top"
  // starts at the root.
  EXPECT_EQ(site_audit_urls(site_with("https://a.test/sec", {"page", "/top"})),
            (V{"https://a.test/page", "https://a.test/sec", "https://a.test/top"}));
  EXPECT_EQ(site_audit_urls(site_with("https://a.test", {"/"})), (V{"https://a.test", "https://a.test/"}));
  // Whatever begins with "http" is taken as it stands, without resolving, even if it is no URL.
  EXPECT_EQ(site_audit_urls(site_with("https://a.test", {"https://b.test/x", "httpfoo", "http"})),
            (V{"http", "httpfoo", "https://a.test", "https://b.test/x"}));
  EXPECT_EQ(site_audit_urls(site_with("https://a.test", {"//[::1", "https://a.test"})), (V{"https://a.test"}));
  // With an origin that cannot be parsed, "page" has no base and is dropped; the origin itself and
  // absolute entries remain.
  EXPECT_EQ(site_audit_urls(site_with("not a url", {"page", "https://b.test/"})),
            (V{"https://b.test/", "not a url"}));
}

TEST(SiteAuditWords, SplitAtUnicodeWhiteSpace) {
  EXPECT_EQ(count_white_space_words("a\u00a0b"), 2u);
  EXPECT_EQ(count_white_space_words("  un  deux\u2003trois\n"), 3u);
  EXPECT_EQ(count_white_space_words(""), 0u);
  EXPECT_EQ(count_white_space_words("x"), 1u);
}

class SiteAuditTest : public DbTest {
 protected:
  // The override replaces the base version, so DbTest::SetUp has to be called here for the
  // database to be prepared.
  void SetUp() override {
    DbTest::SetUp();
    ASSERT_TRUE(server_.ok());
  }
  Site add(std::vector<std::string> important) {
    auto s = insert_site(store_, "Site", server_.origin(), std::move(important));
    EXPECT_TRUE(s.ok());
    return *s;
  }
  SiteServer server_;
};

TEST_F(SiteAuditTest, ObservesPagesAndStoresOneSnapshot) {
  server_.set("/", html_page("<html><head><title>Accueil</title></head><body><h1>Un</h1><h1>Deux</h1>"
                             "<p>Korvalin 2.4.1 est sortie.</p></body></html>"));
  // The 404 page is still read: its 2.5.0 disagrees with the 2.4.1 of the home page and gives the
  // one contradiction expected below, under the key korvalin.version.
  server_.set("/tarifs", Page{404, "text/html", "<html><title>Perdu</title><body>Korvalin 2.5.0 ici</body></html>",
                              "", 0});
  // Leads to a page that is also listed itself, so /tarifs is observed twice, as p[2] and p[3].
  server_.set("/moved", Page{301, "", "", server_.origin() + "/tarifs", 0});
  const Site site = add({"tarifs", "/moved", "http://private.test/x"});
  const HttpClient client = server_.client();

  auto out = audit_site(store_, client, site);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(out->site, site);
  EXPECT_EQ(out->pages, 4u);
  ASSERT_EQ(out->contradictions.size(), 1u);
  EXPECT_EQ(out->contradictions[0].key, "korvalin.version");

  auto snaps = list_snapshots(store_, site.id, 5);
  ASSERT_TRUE(snaps.ok());
  ASSERT_EQ(snaps->size(), 1u);
  EXPECT_EQ((*snaps)[0].id, out->snapshot_id);
  EXPECT_EQ((*snaps)[0].tech_score, out->tech_score);

  auto pages = load_page_obs(store_, out->snapshot_id);
  ASSERT_TRUE(pages.ok());
  ASSERT_EQ(pages->size(), 4u);
  const auto& p = *pages;
  // Sorted list: the private host ("http://p..." sorts before "http://s..."),
  // the origin, its "/moved" and its "/tarifs".
  EXPECT_EQ(p[0].url, "http://private.test/x");
  // A page that could not be fetched keeps its place in the snapshot, with status 0 and empty
  // fields.
  EXPECT_EQ(p[0].status, 0);
  EXPECT_EQ(p[0].title, "");
  EXPECT_EQ(p[0].word_count, 0);
  EXPECT_EQ(p[0].content_score, 0);
  EXPECT_TRUE(p[0].claims.empty());
  EXPECT_EQ(p[1].url, server_.origin() + "/");
  EXPECT_EQ(p[1].status, 200);
  EXPECT_EQ(p[1].title, "Accueil");
  EXPECT_EQ(p[1].h1, "Un");
  EXPECT_EQ(p[1].content_score, out->content_score);
  EXPECT_EQ(p[1].claims.size(), 1u);
  EXPECT_EQ(p[2].url, server_.origin() + "/tarifs");  // the final URL of "/moved"
  EXPECT_EQ(p[2].status, 404);
  EXPECT_EQ(p[2].title, "Perdu");
  // Three words in the body and one in the title: the title counts too.
  EXPECT_EQ(p[2].word_count, 4);
  // The 404 page carries the audit's overall content score, just as the home page does; only the
  // page that was not fetched has 0.
  EXPECT_EQ(p[2].content_score, out->content_score);
  EXPECT_EQ(p[3].url, server_.origin() + "/tarifs");
}

TEST_F(SiteAuditTest, FailedHomePageStoresNothing) {
  server_.set("/", text_page(500, "down"));
  server_.set("/a", html_page("<html><title>A</title></html>"));
  const Site site = add({"/a"});
  auto out = audit_site(store_, server_.client(), site);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text(), "HTTP 500");
  auto snaps = list_snapshots(store_, site.id, 5);
  ASSERT_TRUE(snaps.ok());
  EXPECT_TRUE(snaps->empty());
  // The single hit is the home page: its failure ends the audit before /a is requested.
  EXPECT_EQ(server_.hits().size(), 1u);
}

TEST_F(SiteAuditTest, ById) {
  server_.set("/", html_page("<html><title>Accueil</title></html>"));
  const Site site = add({});
  auto missing = audit_site_by_id(store_, server_.client(), site.id + 1);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "site " + std::to_string(site.id + 1) + " introuvable");
  EXPECT_TRUE(server_.hits().empty());

  auto out = audit_site_by_id(store_, server_.client(), site.id);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(out->site, site);
  auto snaps = list_snapshots(store_, site.id, 5);
  ASSERT_TRUE(snaps.ok());
  ASSERT_EQ(snaps->size(), 1u);
  EXPECT_EQ((*snaps)[0].id, out->snapshot_id);
}

// The origin and 24 paths, /p10 to /p33, make 25 URLs, and the sorted list is cut to 20: the
// origin and 19 paths, up to /p28. Two-digit numbers keep text order and numeric order alike.
TEST_F(SiteAuditTest, AtMostTwentyObservations) {
  server_.set("/", html_page("<html><title>A</title></html>"));
  std::vector<std::string> important;
  for (int i = 10; i < 34; ++i) important.push_back("/p" + std::to_string(i));
  const Site site = add(important);
  auto out = audit_site(store_, server_.client(), site);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(out->pages, 20u);
  auto pages = load_page_obs(store_, out->snapshot_id);
  ASSERT_TRUE(pages.ok());
  ASSERT_EQ(pages->size(), 20u);
  EXPECT_EQ(pages->front().url, server_.origin() + "/");  // the origin sorts first, then /p10 ...
  EXPECT_EQ(pages->back().url, server_.origin() + "/p28");
}

TEST_F(SiteAuditTest, OutcomeJsonKeysInByteOrder) {
  AuditOutcome o;
  o.site = site_with("https://a.test", {"/x"});
  o.snapshot_id = 3;
  o.pages = 1;
  EXPECT_EQ(value_to_compact_json(audit_outcome_json(o)),
            "{\"content_score\":0,\"contradictions\":[],\"geo_score\":0,\"pages\":1,\"site\":{\"created_at\":\"\","
            "\"id\":1,\"important\":[\"/x\"],\"name\":\"S\",\"origin\":\"https://a.test\"},\"snapshot_id\":3,"
            "\"tech_score\":0}");
  Contradiction c;
  c.key = "k";
  c.values = {{"1.0.0", "u1"}, {"2.0.0", "u2"}};
  c.note = "n";
  o.contradictions = {c};
  // Each value is written as a pair of version and source, in an array and not as an object with
  // keys.
  const std::string text = value_to_compact_json(audit_outcome_json(o));
  EXPECT_NE(text.find("\"contradictions\":[{\"key\":\"k\",\"note\":\"n\",\"values\":[[\"1.0.0\",\"u1\"],[\"2.0.0\","
                      "\"u2\"]]}]"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace vx
