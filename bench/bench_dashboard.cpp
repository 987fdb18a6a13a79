// Dashboard benchmarks on portfolios of 50 and of 200 sites (the argument)
// with 10 snapshots each and 20 observed pages per snapshot, each beside a
// baseline run in the same process:
// - the home answer (sites, cards, situations, missions, written as compact
//   JSON), against listing the sites alone, and split into its parts: the
//   cards (the two newest snapshot rows of every site, read in one pass), the
//   situations (one comparison of the two newest snapshots per site) and the
//   JSON writing;
// - the window's portfolio model, read from the same database;
// - the site overview of one site.
//
// `bench_dashboard --make-db FILE [SITES]` only writes that database (50 sites
// unless told), for the HTTP benchmark (bench/dashboard_bench.sh) that runs the
// real server against it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dashboard/router.hpp"
#include "native_ui/model.hpp"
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

constexpr int DEFAULT_SITES = 50;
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

void make_db(const std::string& path, int sites) {
  Store store = std::move(*open_store(path));
  for (int s = 0; s < sites; ++s) {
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
  explicit Portfolio(int sites) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vx-bench-dashboard-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    make_db((dir / "bench.db").string(), sites);
    store = std::move(*open_store((dir / "bench.db").string()));
  }
  ~Portfolio() {
    store = Store();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// One database per size, made on first use and kept for the run.
Portfolio& portfolio(int sites) {
  static std::map<int, std::unique_ptr<Portfolio>> made;
  auto& p = made[sites];
  if (!p) p = std::make_unique<Portfolio>(sites);
  return *p;
}

Store& store_of(const benchmark::State& state) { return portfolio(static_cast<int>(state.range(0))).store; }

void BM_ListSitesBaseline(benchmark::State& state) {
  Store& store = store_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(list_sites(store));
}

void BM_HomeCards(benchmark::State& state) {
  Store& store = store_of(state);
  for (auto _ : state) {
    auto sites = list_sites(store);
    std::vector<std::int64_t> ids;
    for (const Site& s : *sites) ids.push_back(s.id);
    benchmark::DoNotOptimize(list_snapshots_of(store, ids, 2));
  }
}

void BM_HomeSituations(benchmark::State& state) {
  Store& store = store_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(list_actions(store));
}

void BM_HomeJsonValue(benchmark::State& state) {
  Store& store = store_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(home_json(store));
}

void BM_HomeJsonWrite(benchmark::State& state) {
  const nlohmann::json home = *home_json(store_of(state));
  for (auto _ : state) benchmark::DoNotOptimize(json_response(200, home));
  state.counters["bytes"] = static_cast<double>(json_response(200, home).body.size());
}

void BM_HomeAnswer(benchmark::State& state) {
  Store& store = store_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(json_response(200, *home_json(store)));
}

void BM_SiteOverviewAnswer(benchmark::State& state) {
  Store& store = store_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(json_response(200, *site_overview_json(store, 1)));
}

void BM_WindowPortfolio(benchmark::State& state) {
  Store& store = store_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(native_ui::load_portfolio(store));
}

BENCHMARK(BM_ListSitesBaseline)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HomeCards)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HomeSituations)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HomeJsonValue)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HomeJsonWrite)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HomeAnswer)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowPortfolio)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SiteOverviewAnswer)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--make-db") == 0) {
    make_db(argv[2], argc == 4 ? std::stoi(argv[3]) : DEFAULT_SITES);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
