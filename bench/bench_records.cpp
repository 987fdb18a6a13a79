// Writing and reading back a large stored report (200 page results, 500
// broken links), against nlohmann::json's dump and parse of the same text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "records/json_read.hpp"
#include "records/json_write.hpp"

namespace {

vx::AuditReport large_report() {
  vx::AuditReport r;
  r.url = "https://exemple.fr/";
  r.timestamp = "2025-03-01T09:05:07Z";
  r.tech.url = r.url;
  r.tech.score = 83;
  r.tech.passed = 10;
  r.tech.load_time = 0.35;
  for (const char* name : {"canonical", "h1", "https", "images_alt", "load_time", "meta_description", "og_tags",
                           "robots_txt", "sitemap", "structured_data", "title", "viewport"})
    r.tech.checks[name] = {true, "Found"};
  r.content.word_count = 1234;
  r.content.headings["h1"] = {"Bienvenue sur Exemple"};
  r.content.headings["h2"] = {"Nos services", "Tarifs", "Contact"};
  r.content.total_headings = 4;
  r.content.avg_sentence_length = 14.2;
  r.content.content_score = 80;
  r.content.issues = {"Méta description trop courte (42 caractères)"};
  r.geo.score = 64;
  r.geo.ai_bots_blocked = {"GPTBot", "CCBot"};
  r.geo.schema_types = {"Organization", "WebPage"};
  // The quotes inside this note, like the tab in the page issues further down, must be escaped in
  // JSON, and the accents are multi-byte UTF-8, so writer and reader meet more than plain ASCII.
  r.geo.notes = {"Pas de fichier llms.txt", "Données structurées \"Organization\" présentes"};
  for (int i = 0; i < 200; ++i) {
    vx::PageResult p;
    p.url = "https://exemple.fr/page/" + std::to_string(i);
    p.status_code = 200;
    // i stays below 200, so the modulo changes nothing here: times run from 0 to 1.99, for example
    // 0.35 for page 35.
    p.load_time = 0.01 * (i % 300);
    p.title = "Page numéro " + std::to_string(i) + " — Exemple";
    p.title_length = 24;
    p.meta_desc_length = 120 + static_cast<std::uint64_t>(i);
    p.h1_count = 1;
    p.word_count = 500 + static_cast<std::uint64_t>(i);
    p.heading_count = 6;
    p.internal_links = 40;
    p.external_links = 3;
    p.images_total = 8;
    p.images_with_alt = 6;
    p.has_canonical = i % 2 == 0;
    // Scores run from 60 to 99 and start again after 40 pages: page 85 gets 60 + 5 = 65.
    p.content_score = 60 + i % 40;
    p.issues = {"Images sans texte alternatif (2/8)", "Contenu\tà revoir"};
    r.page_results.push_back(std::move(p));
  }
  // Every third link, 167 in all, has status 0 and the other 333 have 404. The cast is needed
  // because braces refuse the narrowing of a computed int to 16 bits.
  for (int i = 0; i < 500; ++i)
    r.broken_links.push_back({"https://exemple.fr", "https://exemple.fr/ancien/" + std::to_string(i),
                              static_cast<std::uint16_t>(i % 3 == 0 ? 0 : 404)});
  r.pages_crawled = r.page_results.size();
  r.avg_content_score = 79;
  return r;
}

// report(), text() and dom() build on one another, and each keeps its value after the first call,
// so the references they return stay valid while the benchmarks run.
const vx::AuditReport& report() {
  static const vx::AuditReport r = large_report();
  return r;
}
const std::string& text() {
  static const std::string t = vx::audit_report_to_compact_json(report());
  return t;
}
const nlohmann::json& dom() {
  // Parsed from our own compact text, so both writers start from the same content; nlohmann's
  // default objects hold their keys sorted, so its dump may order them differently.
  static const nlohmann::json j = nlohmann::json::parse(text());
  return j;
}

void BM_WriteOurs(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(vx::audit_report_to_compact_json(report()));
  // The compact write and read benchmarks all count the length of this same text, so their byte
  // rates compare like their times.
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text().size()));
}
void BM_WriteNlohmannDump(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(dom().dump());
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text().size()));
}
void BM_ReadOurs(benchmark::State& st) {
  for (auto _ : st) {
    auto r = vx::read_audit_report(text());
    // Checked in each iteration so that a rejected document is reported as an error and not taken
    // for a fast read.
    if (!r.ok()) st.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text().size()));
}
void BM_ReadNlohmannParse(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(nlohmann::json::parse(text()));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text().size()));
}
void BM_WritePrettyOurs(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(vx::audit_report_to_pretty_json(report()));
}
void BM_WritePrettyNlohmannDump(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(dom().dump(2));
}

BENCHMARK(BM_WriteOurs);
BENCHMARK(BM_WriteNlohmannDump);
BENCHMARK(BM_ReadOurs);
BENCHMARK(BM_ReadNlohmannParse);
BENCHMARK(BM_WritePrettyOurs);
BENCHMARK(BM_WritePrettyNlohmannDump);

// Keeps each run's time per iteration so that the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Aggregate rows are skipped. The adjusted time is in the benchmark's display unit, so the
    // ratios hold as long as both sides of a pair use the same unit.
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("compact write", "BM_WriteOurs", "BM_WriteNlohmannDump");
    ratio("read", "BM_ReadOurs", "BM_ReadNlohmannParse");
    ratio("pretty write", "BM_WritePrettyOurs", "BM_WritePrettyNlohmannDump");
  }

 private:
  void ratio(const char* what, const std::string& ours, const std::string& base) {
    // count() comes first because operator[] would insert a zero for a run that a filter left out.
    if (!times_.count(ours) || !times_.count(base) || times_[ours] <= 0) return;
    // With 2 for ours and 5 for nlohmann this prints 0.400 and 2.50x.
    std::printf("%s: ours / nlohmann = %.3f (nlohmann takes %.2fx our time)\n", what, times_[ours] / times_[base],
                times_[base] / times_[ours]);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // text() is built here, and report() with it, so their construction falls outside the timings.
  std::printf("document: %zu bytes, %zu page results, %zu broken links\n", text().size(),
              report().page_results.size(), report().broken_links.size());
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
