// A whole round on a small test web site: audit, change, audit again,
// compare, file missions, mend the site, verify, export.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/db_fixture.hpp"
#include "product/diff.hpp"
#include "product/export.hpp"
#include "product/missions.hpp"
#include "product/situations.hpp"
#include "product/site_audit.hpp"
#include "product/verify.hpp"
#include "support/site_server.hpp"
#include "store/missions.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"

namespace vx {
namespace {

using testing_product::DbTest;
using testing_product::html_page;
using testing_product::SiteServer;
using testing_product::text_page;

// The title fills both the title element and the h1, so retitling a page changes both. The
// arguments are inserted as they are, without HTML escaping.
std::string page_html(const std::string& title, const std::string& text) {
  return "<!DOCTYPE html><html lang=\"fr\"><head><title>" + title + "</title></head><body><h1>" + title +
         "</h1><p>" + text + "</p></body></html>";
}

class EndToEnd : public DbTest {};

// The steps share one store and one web server, and each relies on what the earlier ones left
// there, so their order cannot be changed.
TEST_F(EndToEnd, AuditCompareMissionsVerifyExport) {
  SiteServer web;
  ASSERT_TRUE(web.ok());
  // The home page and the prices page name different versions of Korvalin, 2.4.1 and 2.5.0, which
  // is the one contradiction expected from the first audit. The docs page names no version.
  web.set("/", html_page(page_html("Accueil", "Korvalin 2.4.1 est disponible.")));
  web.set("/tarifs", html_page(page_html("Tarifs", "Korvalin 2.5.0 au meilleur prix.")));
  web.set("/docs", html_page(page_html("Documentation", "Guide complet.")));
  web.set("/robots.txt", text_page(200, "User-agent: *\nAllow: /\n"));
  web.set("/sitemap.xml", text_page(200, "<?xml version=\"1.0\"?><urlset/>"));
  const HttpClient client = web.client();

  // The origin is given with a trailing slash and "tarifs" without a leading one. The stored
  // origin has no trailing slash, and both paths must still lead to pages the audit can read.
  auto site = insert_site(store_, "Test", web.origin() + "/", {"tarifs", "/docs"});
  ASSERT_TRUE(site.ok());
  EXPECT_EQ(site->origin, web.origin());

  // First audit: one contradiction, nothing to compare yet.
  auto first = audit_site(store_, client, *site);
  ASSERT_TRUE(first.ok()) << first.error().text();
  // The three pages are the home page and the two important ones.
  EXPECT_EQ(first->pages, 3u);
  ASSERT_EQ(first->contradictions.size(), 1u);
  auto actions = list_actions(store_);
  ASSERT_TRUE(actions.ok());
  // The first action comes from having a single audit, the second from the contradiction.
  ASSERT_EQ(actions->size(), 2u);
  EXPECT_EQ((*actions)[0].kind, "incomparable");
  EXPECT_EQ((*actions)[1].kind, "consistency");

  // The site changes: the docs break, the prices page is retitled and aligned.
  web.set("/docs", text_page(404, "gone"));
  web.set("/tarifs", html_page(page_html("Nos tarifs", "Korvalin 2.4.1 au meilleur prix.")));
  // Stores the second snapshot, without which compare_snapshots would have no pair to compare.
  auto second = audit_site(store_, client, *site);
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_TRUE(second->contradictions.empty());

  auto diff = compare_snapshots(store_, site->id);
  ASSERT_TRUE(diff.ok());
  EXPECT_TRUE(diff->comparable);
  // Two changes for docs (status and title) and one for tarifs (title). The home page is unchanged
  // and adds none.
  ASSERT_EQ(diff->changes.size(), 3u);
  EXPECT_EQ(diff->changes[0].url, web.origin() + "/docs");
  EXPECT_EQ(diff->changes[0].field, "http_status");
  EXPECT_EQ(diff->changes[0].before, "200");
  EXPECT_EQ(diff->changes[0].after, "404");
  EXPECT_EQ(diff->changes[1].url, web.origin() + "/docs");  // the error page has no title
  EXPECT_EQ(diff->changes[1].field, "title");
  EXPECT_EQ(diff->changes[2].url, web.origin() + "/tarifs");
  EXPECT_EQ(diff->changes[2].field, "title");

  // Missions: one per change, none twice.
  auto ids = create_missions(store_, site->id);
  ASSERT_TRUE(ids.ok()) << ids.error().text();
  ASSERT_EQ(ids->size(), 3u);
  // A repeated call succeeds with an empty list; it does not fail or return the existing ids.
  EXPECT_TRUE(create_missions(store_, site->id)->empty());

  // Before mending, the docs mission stays open; after, it is verified.
  auto docs_mission = get_mission(store_, (*ids)[0]);
  ASSERT_TRUE(docs_mission.ok());
  EXPECT_EQ(docs_mission->title, "http_status — " + web.origin() + "/docs");
  // A different error, 500 instead of 404, does not count as mended.
  web.set("/docs", text_page(500, "still broken"));
  // The check asks the live server, so no new audit is needed between the change and the
  // verification.
  EXPECT_EQ(verify_mission(store_, client, *docs_mission)->status, "open");
  web.set("/docs", html_page(page_html("Documentation", "Guide complet.")));
  auto verified = verify_mission(store_, client, *docs_mission);
  ASSERT_TRUE(verified.ok());
  // The outer parentheses are needed: the preprocessor would otherwise take the comma inside the
  // braces as a separator between macro arguments.
  EXPECT_EQ(*verified, (VerifyOutcome{"verified", "Contrôle OK : HTTP 200 sur la version servie."}));

  // Export of the stored snapshot.
  auto loaded = load_snapshot(store_, site->id, std::nullopt);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  const auto& snap = loaded->snapshot;
  auto paths = export_report(loaded->report,
                             SnapshotSource{site->id, snap.id, snap.rule_version, snap.created_at},
                             dir_.path() / "reports");
  ASSERT_TRUE(paths.ok()) << paths.error().text();
  const std::string stem = paths->first.stem().string();
  // The time part, such as 20260305T140709Z, is 16 characters long. It is skipped because it
  // depends on when the audit ran; the host and port follow it.
  EXPECT_EQ(stem.substr(16), "-site.test_" + std::to_string(web.port()));
  std::ifstream md(paths->second);
  std::stringstream text;
  text << md.rdbuf();
  EXPECT_NE(text.str().find("- Source : instantané " + std::to_string(snap.id) + " du site " +
                            std::to_string(site->id) + " (règles `vantorix-kx-0.1.0`)"),
            std::string::npos);
}

}  // namespace
}  // namespace vx
