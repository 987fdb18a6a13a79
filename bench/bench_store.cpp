// Store benchmarks: saving a snapshot with 20 page observations, and listing
// the newest snapshots of a site with 10,000 snapshots stored. Baselines in the
// same process: one single-row autocommit insert, and the same listing over a
// file holding only 10 snapshots.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_inputs.hpp"
#include "store/db.hpp"
#include "store/missions.hpp"
#include "store/report_text.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace vx;

// A database file in a fresh temporary folder.
struct TempDb {
  vx::test::TempDir dir{"vx-bench"};
  std::string path;
  explicit TempDb(const char* name) : path(dir.file(name)) {}
};

AuditReport bench_report() {
  AuditReport r;
  r.url = "https://example.org/";
  r.timestamp = "2026-03-01T09:05:00Z";
  r.tech.url = r.url;
  r.tech.score = 75;
  r.tech.load_time = 0.31;
  for (const char* c : bench::CHECK_NAMES) {
    r.tech.checks[c] = Check{true, "Found"};
  }
  r.content.word_count = 1200;
  r.content.headings["h1"] = {"Titre principal"};
  r.content.headings["h2"] = {"Section une", "Section deux", "Section trois"};
  r.content.content_score = 68;
  r.content.issues = {"Phrases longues"};
  r.geo.score = 52;
  r.geo.notes = {"Aucun fichier llms.txt"};
  for (int i = 0; i < 10; ++i) {
    PageResult p;
    p.url = "https://example.org/page-" + std::to_string(i);
    p.status_code = 200;
    p.title = "Page " + std::to_string(i);
    p.content_score = 60 + i;
    r.page_results.push_back(p);
  }
  r.pages_crawled = r.page_results.size();
  return r;
}

std::vector<PageObs> bench_pages(int n) {
  std::vector<PageObs> pages;
  for (int j = 0; j < n; ++j) {
    const std::string url = "https://example.org/page-" + std::to_string(j);
    pages.push_back(PageObs{url, 200, "Page " + std::to_string(j), "Titre", 800 + j, 60,
                            {Claim{"product:vantorix", "2." + std::to_string(j), "version 2.x disponible", url}}});
  }
  return pages;
}

Store must_open(const std::string& path) {
  auto s = open_store(path);
  if (!s) std::abort();
  return std::move(*s);
}

void BM_SaveSnapshot20Pages(benchmark::State& state) {
  TempDb db("save.db");
  Store store = must_open(db.path);
  const auto site = insert_site(store, "Bench", "https://example.org", {});
  const AuditReport report = bench_report();
  const auto pages = bench_pages(20);
  for (auto _ : state) {
    auto id = save_snapshot(store, site->id, report, pages);
    if (!id) state.SkipWithError(id.error().text().c_str());
    benchmark::DoNotOptimize(id);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveSnapshot20Pages)->Unit(benchmark::kMicrosecond);

// Baseline: one row, one autocommit statement.
void BM_Baseline_InsertOneRow(benchmark::State& state) {
  TempDb db("one.db");
  Store store = must_open(db.path);
  const NewMission m{1, 1, "Titre", "Corps", "{}"};
  for (auto _ : state) {
    auto id = insert_mission(store, m);
    if (!id) state.SkipWithError(id.error().text().c_str());
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_Baseline_InsertOneRow)->Unit(benchmark::kMicrosecond);

// A file with `total` snapshots: site 1 holds all of them but one, the oldest
// row belongs to site 2 (so listing site 2 walks the whole table).
struct Filled {
  TempDb db{"list.db"};
  Store store;
  std::int64_t busy_site = 0;
  std::int64_t rare_site = 0;
  explicit Filled(int total) {
    store = must_open(db.path);
    busy_site = insert_site(store, "Busy", "https://busy.example", {})->id;
    rare_site = insert_site(store, "Rare", "https://rare.example", {})->id;
    std::string report_json;
    (void)write_report_json(bench_report(), report_json);
    // Filled directly in one transaction: only the reads are measured.
    if (!store.execute("BEGIN IMMEDIATE")) std::abort();
    for (int i = 0; i < total; ++i) {
      auto stmt = Statement::prepare(
          store,
          "INSERT INTO snapshots (site_id, rule_version, created_at, tech_score, content_score, geo_score, "
          "report_json) VALUES (?1, ?2, ?3, 70, 60, 50, ?4)");
      const std::int64_t site = i == 0 ? rare_site : busy_site;
      if (!stmt || !stmt->bind_all(site, RULE_VERSION, "2026-03-01T09:05:00Z", report_json) || !stmt->run()) {
        std::abort();
      }
    }
    if (!store.execute("COMMIT")) std::abort();
  }
};

void list_bench(benchmark::State& state, int total, bool rare) {
  Filled f(total);
  const std::int64_t site = rare ? f.rare_site : f.busy_site;
  for (auto _ : state) {
    auto l = list_snapshots(f.store, site, static_cast<std::size_t>(state.range(0)));
    if (!l || l->empty()) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(l);
  }
}

void BM_ListNewest_10000Stored(benchmark::State& state) { list_bench(state, 10000, false); }
void BM_ListNewest_10000Stored_SiteWithOldestOnly(benchmark::State& state) { list_bench(state, 10000, true); }
void BM_Baseline_ListNewest_10Stored(benchmark::State& state) { list_bench(state, 10, false); }
BENCHMARK(BM_ListNewest_10000Stored)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListNewest_10000Stored_SiteWithOldestOnly)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_ListNewest_10Stored)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
