/*
 * Gives the store tests an open database in a folder of their own, and a filled audit report to
 * save in it. SetUp opens the file before the test body runs, and the tests then work through
 * store_ or send plain SQL through exec. The report is built in memory and touches no database
 * until a test saves it.
 */
#pragma once
// Shared helpers of the store tests: a fresh temporary folder per test and a
// sample audit report.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "records/report.hpp"
#include "store/db.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace vx::testing {

using test::TempDir;

// A test with its own database file.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = open_store(db_path());
    // A fatal failure in SetUp keeps googletest from running the test body, so no test works on a
    // store that did not open.
    ASSERT_TRUE(s.ok()) << s.error().text();
    store_ = std::move(*s);
  }
  std::string db_path() const { return dir_.file("vantorix.db"); }
  void exec(const std::string& sql) {
    auto r = store_.execute(sql);
    // This assertion ends only exec, not the test that called it.
    ASSERT_TRUE(r.ok()) << r.error().text();
  }

  // Members are destroyed in reverse order, so the store goes before the folder that holds its
  // file.
  TempDir dir_;
  Store store_;
};

// The url should end in a slash, because the broken link is made by appending "missing" to it.
inline AuditReport sample_report(const std::string& url = "https://example.org/", int score = 70) {
  AuditReport r;
  r.url = url;
  r.timestamp = "2026-03-01T09:05:00Z";
  r.tech.url = url;
  r.tech.score = score;
  r.tech.passed = 9;
  r.tech.load_time = 0.25;
  // The checks are added out of alphabetical order on purpose of comparison: the stored text shows
  // them sorted.
  r.tech.checks["viewport"] = Check{true, "Found"};
  r.tech.checks["https"] = Check{true, "Found"};
  r.tech.checks["canonical"] = Check{false, "Missing"};
  r.content.word_count = 812;
  r.content.headings["h1"] = {"Bienvenue"};
  // The quotes and the line break need escaping in JSON, as does the tab in the notes below.
  r.content.headings["h2"] = {"Tarifs", "Contact \"direct\"\n"};
  r.content.total_headings = 3;
  r.content.avg_sentence_length = 14.5;
  r.content.keyword_density["audit"] = KeywordHit{12, 1.47};
  r.content.keyword_placement["audit"] = KeywordPlacement{true, false, true};
  r.content.images_total = 4;
  r.content.images_with_alt = 3;
  r.content.content_score = 64;
  r.content.issues = {"Peu de liens internes"};
  r.geo.score = 55;
  r.geo.ai_bots_access_known = true;
  r.geo.ai_bots_blocked = {"GPTBot"};
  r.geo.schema_types = {"Organization"};
  r.geo.visible_words = 800;
  r.geo.notes = {"llms.txt absent\t!"};
  r.pages_crawled = 1;
  r.broken_links = {BrokenLink{url, url + "missing", 404}};
  r.avg_content_score = 64;
  PageResult p;
  p.url = url;
  p.status_code = 200;
  p.load_time = 0.25;
  p.title = "Accueil";
  p.content_score = 64;
  r.page_results = {p};
  return r;
}

}  // namespace vx::testing
