// Site operation benchmarks, each beside a baseline run in the same process:
// - the snapshot comparison of two snapshots of 20 pages, against reading the
//   two snapshot rows and their 40 page rows alone (the comparison's own reads);
// - the list of situations over 20 audited sites, against the 20 comparisons
//   it runs;
// - the Markdown export, the console text report and the export JSON of a
//   report with 200 page results and 500 broken links, against the report's
//   pretty JSON;
// - writing both export files (temporary file, flush to disk, rename), against
//   writing the same two texts with plain unsynchronised writes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "product/diff.hpp"
#include "product/export.hpp"
#include "product/markdown.hpp"
#include "product/situations.hpp"
#include "product/text_report.hpp"
#include "bench_inputs.hpp"
#include "records/json_write.hpp"
#include "store/page_obs.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace vx;

struct TempDir {
  vx::test::TempDir folder{"vx-bench-product"};
  const std::filesystem::path& dir = folder.path();
};

std::vector<PageObs> pages(int variant) { return bench::observed_pages("https://example.org", variant); }

AuditReport big_report() {
  AuditReport r;
  r.url = "https://example.org/";
  r.timestamp = "2026-03-01T09:05:00Z";
  for (const char* c : bench::CHECK_NAMES) {
    r.tech.checks[c] = Check{false, "Missing"};
  }
  r.content.issues = {"Phrases longues", "Peu de titres"};
  r.geo.ai_bots_access_known = true;
  r.geo.ai_bots_blocked = {"GPTBot", "CCBot"};
  r.geo.notes = {"Aucun fichier llms.txt"};
  for (int i = 0; i < 200; ++i) {
    PageResult p;
    p.url = "https://example.org/page_" + std::to_string(i);
    p.status_code = 200;
    p.title = "Page " + std::to_string(i);
    p.word_count = 700;
    p.content_score = 55;
    p.issues = {"Meta description absente"};
    r.page_results.push_back(std::move(p));
  }
  for (int i = 0; i < 500; ++i) {
    // The 500 links are spread over the 200 pages: pages 0 to 99 get three each and pages 100 to
    // 199 get two.
    r.broken_links.push_back(BrokenLink{"https://example.org/page_" + std::to_string(i % 200),
                                        "https://example.org/missing_" + std::to_string(i), 404});
  }
  // Set after the loop so that the count matches the results, here 200.
  r.pages_crawled = r.page_results.size();
  return r;
}

// Members are destroyed in reverse order, so the store goes before the folder that holds its
// database file; keep tmp declared first.
struct SitesDb {
  TempDir tmp;
  Store store;
  std::vector<std::int64_t> sites;
  explicit SitesDb(int count) {
    store = std::move(*open_store((tmp.dir / "bench.db").string()));
    AuditReport r = big_report();
    // The stored reports drop their page and link lists. The observed pages are passed to
    // save_snapshot separately, from pages().
    r.page_results.clear();
    r.broken_links.clear();
    // Site s gets variants s and s + 1, so its two snapshots differ. For site 0, variant 0 lacks
    // pages 2, 9 and 16 of the 23 possible, variant 1 lacks 3, 10 and 17, and the version claim
    // goes from 2.5.0 to 2.4.1.
    for (int s = 0; s < count; ++s) {
      auto site = insert_site(store, "Site " + std::to_string(s), "https://s" + std::to_string(s) + ".example", {});
      sites.push_back(site->id);
      (void)save_snapshot(store, site->id, r, pages(s));
      (void)save_snapshot(store, site->id, r, pages(s + 1));
    }
  }
};

void BM_ReadTwoSnapshotsBaseline(benchmark::State& state) {
  SitesDb db(1);
  for (auto _ : state) {
    // The limit of 2 matches the two snapshots that SitesDb saves for a site, so indexes 0 and 1
    // exist below.
    auto snaps = list_snapshots(db.store, db.sites[0], 2);
    auto a = load_page_obs(db.store, (*snaps)[0].id);
    auto b = load_page_obs(db.store, (*snaps)[1].id);
    benchmark::DoNotOptimize(a->size() + b->size());
  }
}
BENCHMARK(BM_ReadTwoSnapshotsBaseline);

void BM_CompareSnapshots(benchmark::State& state) {
  // The same one-site database as in the baseline, built before the loop, so the gap between the
  // two times comes from the comparison work.
  SitesDb db(1);
  for (auto _ : state) {
    auto d = compare_snapshots(db.store, db.sites[0]);
    benchmark::DoNotOptimize(d->changes.size());
  }
}
BENCHMARK(BM_CompareSnapshots);

void BM_TwentyComparisonsBaseline(benchmark::State& state) {
  SitesDb db(20);
  for (auto _ : state) {
    std::size_t n = 0;
    // The sum gives the loop a result that must be kept. BM_ListActionsTwentySites builds the same
    // 20 sites, so its time can be set against this one.
    for (auto id : db.sites) n += compare_snapshots(db.store, id)->changes.size();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_TwentyComparisonsBaseline);

void BM_ListActionsTwentySites(benchmark::State& state) {
  SitesDb db(20);
  for (auto _ : state) {
    auto items = list_actions(db.store);
    benchmark::DoNotOptimize(items->size());
  }
}
BENCHMARK(BM_ListActionsTwentySites);

void BM_PrettyReportJsonBaseline(benchmark::State& state) {
  const AuditReport r = big_report();
  for (auto _ : state) benchmark::DoNotOptimize(audit_report_to_pretty_json(r)->size());
}
BENCHMARK(BM_PrettyReportJsonBaseline);

void BM_ExportJson(benchmark::State& state) {
  const AuditReport r = big_report();
  // The envelope is made once outside the loop, so the time covers turning it and the report into
  // text.
  const ExportEnvelope env = export_envelope(r, LiveSource{});
  for (auto _ : state) benchmark::DoNotOptimize(export_json(r, env).size());
}
BENCHMARK(BM_ExportJson);

void BM_ExportMarkdown(benchmark::State& state) {
  const AuditReport r = big_report();
  const ExportEnvelope env = export_envelope(r, LiveSource{});
  for (auto _ : state) benchmark::DoNotOptimize(export_markdown(r, env).size());
}
BENCHMARK(BM_ExportMarkdown);

void BM_RenderTextReport(benchmark::State& state) {
  const AuditReport r = big_report();
  for (auto _ : state) benchmark::DoNotOptimize(render_text_report(r).size());
}
BENCHMARK(BM_RenderTextReport);

void BM_PlainWritesBaseline(benchmark::State& state) {
  TempDir tmp;
  const AuditReport r = big_report();
  const ExportEnvelope env = export_envelope(r, LiveSource{});
  for (auto _ : state) {
    // Both texts are rendered inside the loop because export_report, given the report alone, has
    // to render them too. Each temporary stream closes its file at the end of its statement, which
    // hands the data to the system without forcing it to disk, and truncation lets the next
    // iteration overwrite the same files.
    std::ofstream(tmp.dir / "a.json", std::ios::binary | std::ios::trunc) << export_json(r, env) << '\n';
    std::ofstream(tmp.dir / "a.md", std::ios::binary | std::ios::trunc) << export_markdown(r, env);
  }
}
BENCHMARK(BM_PlainWritesBaseline);

void BM_ExportReport(benchmark::State& state) {
  TempDir tmp;
  const AuditReport r = big_report();
  for (auto _ : state) benchmark::DoNotOptimize(export_report(r, LiveSource{}, tmp.dir).ok());
}
BENCHMARK(BM_ExportReport);

}  // namespace

// Stands outside the unnamed namespace because it defines the global main, which reads the
// benchmark flags and runs the registered benchmarks they select.
BENCHMARK_MAIN();
