/*
 * Supplies tests with a database file, short builders for pages and claims, and helpers that store
 * sites and minimal snapshots. A test adds a site first and passes its id to save, since snapshots
 * need an existing site. A second connection to the same file can be opened to see what was really
 * written.
 */
#pragma once
// A real database file in a fresh temporary folder, with helpers that store
// sites and snapshots the way the site audit does.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/report.hpp"
#include "records/rows.hpp"
#include "store/db.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace vx::testing_product {

using test::TempDir;

inline PageObs page(std::string url, std::uint16_t status, std::string title = "", std::vector<Claim> claims = {}) {
  PageObs p;
  p.url = std::move(url);
  p.status = status;
  p.title = std::move(title);
  p.claims = std::move(claims);
  return p;
}

inline Claim claim(std::string key, std::string value, std::string source) {
  // The excerpt is built before value is moved from; afterwards its content could no longer be
  // relied on.
  std::string excerpt = "excerpt " + value;
  return Claim{std::move(key), std::move(value), std::move(excerpt), std::move(source)};
}

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path_ = (dir_.path() / "vantorix.db").string();
    auto s = open_store(db_path_);
    ASSERT_TRUE(s.ok()) << s.error().text();
    store_ = std::move(*s);
  }

  // Opens another connection while store_ stays open, so the result sees only what store_ has
  // committed.
  Store reopen() {
    auto s = open_store(db_path_);
    EXPECT_TRUE(s.ok());
    return std::move(*s);
  }

  std::int64_t add_site(const std::string& name, const std::string& origin) {
    auto site = insert_site(store_, name, origin, {});
    EXPECT_TRUE(site.ok()) << site.error().text();
    return site->id;
  }

  // The scores are fixed at 50, 60 and 70 for tech, content and geo. Saves share one timestamp
  // unless the caller passes another, so ids alone tell them apart.
  std::int64_t save(std::int64_t site_id, const std::vector<PageObs>& pages,
                    const std::string& timestamp = "2026-03-05T14:07:09Z") {
    AuditReport r;
    r.url = "https://s.test/";
    r.timestamp = timestamp;
    r.tech.score = 50;
    r.content.content_score = 60;
    r.geo.score = 70;
    auto id = save_snapshot(store_, site_id, r, pages);
    EXPECT_TRUE(id.ok()) << id.error().text();
    return *id;
  }

  void exec(const std::string& sql) {
    auto st = store_.execute(sql);
    ASSERT_TRUE(st.ok()) << st.error().text();
  }

  // The folder is declared first and therefore destroyed last, after the store.
  TempDir dir_;
  std::string db_path_;
  Store store_;
};

}  // namespace vx::testing_product
