// Dashboard benchmarks on a portfolio of 50 sites with 10 snapshots each and
// 20 observed pages per snapshot, each beside a baseline run in the same
// process:
// - the home answer (sites, cards, situations, missions, written as compact
//   JSON), against listing the 50 sites alone, and split into its parts: the
//   cards (two snapshot rows per site), the situations (one comparison of the
//   two newest snapshots per site) and the JSON writing;
// - the site overview of one site.
//
// `bench_dashboard --make-db FILE` only writes that database, for the HTTP
// benchmark (bench/dashboard_bench.sh) that runs the real server against it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "dashboard/router.hpp"
#include "product/situations.hpp"
#include "bench_inputs.hpp"
#include "records/json_write.hpp"
#include "records/version.hpp"
#include "store/missions.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"
#include "store/store.hpp"

namespace {

using namespace vx;

constexpr int SITES = 50;
constexpr int SNAPSHOTS = 10;

std::vector<PageObs> pages(int site, int variant) {
  return bench::observed_pages("https://s" + std::to_string(site) + ".example", variant);
}

AuditReport report_of(int site, int snapshot) {
  AuditReport r;
  r.tool = PRODUCT_NAME;
  r.version = PRODUCT_VERSION;
  r.url = "https://s" + std::to_string(site) + ".example/";
  r.timestamp = "2026-03-" + std::string(snapshot < 9 ? "0" : "") + std::to_string(snapshot + 1) + "T09:05:00Z";
  for (const char* c : bench::CHECK_NAMES) {
    r.tech.checks[c] = Check{snapshot % 2 == 0, "D\u00e9tail"};
  }
  r.tech.score = 50 + snapshot;
  r.content.content_score = 60 + snapshot;
  r.geo.score = 40 + snapshot;
  r.geo.notes = {"Aucun fichier llms.txt"};
  return r;
}

void make_db(const std::string& path) {
  Store store = std::move(*open_store(path));
  for (int s = 0; s < SITES; ++s) {
    auto site = insert_site(store, "Site " + std::to_string(s), "https://s" + std::to_string(s) + ".example",
                            {"/tarifs", "/versions"});
    for (int n = 0; n < SNAPSHOTS; ++n) (void)save_snapshot(store, site->id, report_of(s, n), pages(s, n));
    if (s % 5 == 0) {
      NewMission m;
      m.site_id = site->id;
      m.title = "Page disparue du p\u00e9rim\u00e8tre";
      m.body_md = "## Constat\n\nUne page renvoie maintenant 404.\n";
      m.expected_json = "{\"url\":\"https://s0.example/page-1\",\"status\":200,\"title_contains\":null}";
      (void)insert_mission(store, m);
    }
  }
}

struct Portfolio {
  std::filesystem::path dir;
  Store store;
  Portfolio() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vx-bench-dashboard-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    make_db((dir / "bench.db").string());
    store = std::move(*open_store((dir / "bench.db").string()));
  }
  ~Portfolio() {
    store = Store();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Portfolio& portfolio() {
  static Portfolio p;
  return p;
}

void BM_ListSitesBaseline(benchmark::State& state) {
  Store& store = portfolio().store;
  for (auto _ : state) benchmark::DoNotOptimize(list_sites(store));
}

void BM_HomeCards(benchmark::State& state) {
  Store& store = portfolio().store;
  for (auto _ : state) {
    auto sites = list_sites(store);
    for (const Site& s : *sites) benchmark::DoNotOptimize(list_snapshots(store, s.id, 2));
  }
}

void BM_HomeSituations(benchmark::State& state) {
  Store& store = portfolio().store;
  for (auto _ : state) benchmark::DoNotOptimize(list_actions(store));
}

void BM_HomeJsonValue(benchmark::State& state) {
  Store& store = portfolio().store;
  for (auto _ : state) benchmark::DoNotOptimize(home_json(store));
}

void BM_HomeJsonWrite(benchmark::State& state) {
  const nlohmann::json home = *home_json(portfolio().store);
  for (auto _ : state) benchmark::DoNotOptimize(json_response(200, home));
  state.counters["bytes"] = static_cast<double>(json_response(200, home).body.size());
}

void BM_HomeAnswer(benchmark::State& state) {
  Store& store = portfolio().store;
  for (auto _ : state) benchmark::DoNotOptimize(json_response(200, *home_json(store)));
}

void BM_SiteOverviewAnswer(benchmark::State& state) {
  Store& store = portfolio().store;
  for (auto _ : state) benchmark::DoNotOptimize(json_response(200, *site_overview_json(store, 1)));
}

BENCHMARK(BM_ListSitesBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HomeCards)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HomeSituations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HomeJsonValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HomeJsonWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HomeAnswer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SiteOverviewAnswer)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make-db") == 0) {
    make_db(argv[2]);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
