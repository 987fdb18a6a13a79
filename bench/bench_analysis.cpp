// Page analysis throughput: the whole analysis of one page (parse, content
// score, technical checks, GEO score, per-page result) against a bare HTML5
// parse of the same text, on a realistic article, a 2 MiB page of articles and
// a set of hostile pages. Prints the ratios and the peak memory of analysing
// the 2 MiB page at the end of the run.
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/content.hpp"
#include "analysis/document.hpp"
#include "analysis/geo.hpp"
#include "analysis/page_result.hpp"
#include "analysis/tech.hpp"
#include "support/fixture_pages.hpp"
#include "support/hostile_pages.hpp"

namespace {

using vx::test::TWO_MIB;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string make_article() {
  char tmpl[] = "/tmp/vx-bench-analysis-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (dir == nullptr) return {};
  const std::filesystem::path pages = std::filesystem::path(dir) / "fixtures";
  std::string html;
  if (vx::test::make_fixture_pages(pages).empty()) html = read_file(pages / "page" / "article.html");
  std::filesystem::remove_all(dir);
  return html;
}

struct Page {
  std::string name;
  std::string html;
  bool hostile;
};

std::vector<Page>& pages() {
  static std::vector<Page> list;
  return list;
}

void build_pages(bool with_hostile) {
  const std::string article = make_article();
  if (article.empty()) {
    std::fprintf(stderr, "fixtures could not be generated\n");
    std::exit(1);
  }
  pages().push_back({"article_50k", article, false});
  std::string big;
  while (big.size() + article.size() <= TWO_MIB) big += article;
  pages().push_back({"articles_2mib", big, false});
  if (!with_hostile) return;

  for (auto& [name, html] : vx::test::hostile_pages()) pages().push_back({name, std::move(html), true});
}

void bare_parse(const std::string& html) {
  GumboOutput* out = gumbo_parse(html.c_str());
  benchmark::DoNotOptimize(out);
  gumbo_destroy_output(&kGumboDefaultOptions, out);
}

void analyse(const std::string& html) {
  const vx::Document doc = vx::parse_document(html);
  const vx::ContentReport content = vx::analyze_content(doc);
  const vx::FileProbe robots{200, "User-agent: *\nDisallow: /private\n"};
  const vx::FileProbe sitemap{200, "<?xml version=\"1.0\"?><urlset></urlset>"};
  const vx::TechReport tech =
      vx::tech_checks("https://example.fr/article.html", doc, vx::TechSignals{0.4, robots, sitemap});
  vx::SiteProbes probes;
  probes.robots = robots;
  probes.llms = vx::FileProbe{404, ""};
  const vx::GeoReport geo = vx::geo_readiness("https://example.fr/article.html", doc, std::move(probes));
  vx::CrawlPage page;
  page.url = "https://example.fr/article.html";
  page.status = 200;
  page.load_time_s = 0.4;
  page.body = html;
  const vx::PageResult result = vx::build_page_result(page);
  benchmark::DoNotOptimize(content.content_score + tech.score + geo.score + result.content_score);
}

void BM_BareParse(benchmark::State& state, const Page* page) {
  for (auto _ : state) bare_parse(page->html);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page->html.size()));
}

void BM_Analysis(benchmark::State& state, const Page* page) {
  for (auto _ : state) analyse(page->html);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page->html.size()));
}

void BM_ParseDocument(benchmark::State& state, const Page* page) {
  for (auto _ : state) benchmark::DoNotOptimize(vx::parse_document(page->html));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page->html.size()));
}

// Alternates a bare parse and the whole analysis of the same page, so that
// both see the same machine load; reports the ratio of their total times.
void BM_Ratio(benchmark::State& state, const Page* page) {
  double bare = 0, full = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    bare_parse(page->html);
    auto t1 = std::chrono::steady_clock::now();
    analyse(page->html);
    auto t2 = std::chrono::steady_clock::now();
    bare += std::chrono::duration<double>(t1 - t0).count();
    full += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["analysis_over_bare"] = full / bare;
  state.counters["analysis_MBps"] =
      static_cast<double>(page->html.size()) * static_cast<double>(state.iterations()) / full / 1e6;
  state.counters["bare_MBps"] =
      static_cast<double>(page->html.size()) * static_cast<double>(state.iterations()) / bare / 1e6;
}

// Keeps the mean time of every run, by name.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.iterations <= 0) continue;
      const std::string name = r.run_name.str();
      const double s = r.real_accumulated_time / static_cast<double>(r.iterations);
      if (r.run_type == Run::RT_Aggregate) {
        // With repetitions, the median of the runs.
        if (r.aggregate_name == "median") median[name] = r.GetAdjustedRealTime() * unit_seconds(r.time_unit);
      } else {
        seconds[name] = s;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  static double unit_seconds(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kNanosecond: return 1e-9;
      case benchmark::kMicrosecond: return 1e-6;
      case benchmark::kMillisecond: return 1e-3;
      default: return 1.0;
    }
  }
  double time_of(const std::string& name) const {
    if (auto m = median.find(name); m != median.end()) return m->second;
    if (auto s = seconds.find(name); s != seconds.end()) return s->second;
    return -1;
  }
  std::map<std::string, double> seconds;
  std::map<std::string, double> median;
};

long high_water_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Run in a fresh process (see main): the rise of the peak resident memory
// while analysing the 2 MiB page once.
int measure_peak_memory() {
  build_pages(false);
  for (const Page& p : pages()) {
    if (p.name != "articles_2mib") continue;
    const long before = high_water_kib();
    analyse(p.html);
    const long after = high_water_kib();
    std::printf("%ld %ld\n", after - before, before);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--peak-memory") return measure_peak_memory();
  build_pages(true);
  for (const Page& p : pages()) {
    // A bare parse of the hostile pages runs for hours (and its recursive
    // release overflows the stack): they are timed through the analysis only.
    std::vector<benchmark::internal::Benchmark*> list;
    if (!p.hostile) {
      list.push_back(benchmark::RegisterBenchmark(("bare_gumbo/" + p.name).c_str(), BM_BareParse, &p));
      // Enough rounds for a steady ratio on a shared machine.
      benchmark::RegisterBenchmark(("ratio/" + p.name).c_str(), BM_Ratio, &p)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(3.0);
    }
    list.push_back(benchmark::RegisterBenchmark(("analysis/" + p.name).c_str(), BM_Analysis, &p));
    list.push_back(benchmark::RegisterBenchmark(("parse_document/" + p.name).c_str(), BM_ParseDocument, &p));
    for (auto* b : list) {
      b->Unit(benchmark::kMillisecond);
      if (p.hostile) b->Iterations(3);
    }
  }
  benchmark::Initialize(&argc, argv);
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);

  std::printf("\n%-22s %12s %12s %10s %12s\n", "page", "analysis MB/s", "bare MB/s", "ratio", "analysis ms");
  for (const Page& p : pages()) {
    const std::string suffix = p.hostile ? "/iterations:3" : "";
    const double a = rec.time_of("analysis/" + p.name + suffix);
    const double b = rec.time_of("bare_gumbo/" + p.name + suffix);
    if (a <= 0) continue;
    const double mb = static_cast<double>(p.html.size()) / 1e6;
    if (b <= 0) {
      std::printf("%-22s %12.1f %12s %10s %12.1f\n", p.name.c_str(), mb / a, "-", "-", a * 1e3);
    } else {
      std::printf("%-22s %12.1f %12.1f %10.2f %12.1f\n", p.name.c_str(), mb / a, mb / b, a / b, a * 1e3);
    }
  }
  const std::string cmd = "'" + std::string(argv[0]) + "' --peak-memory";
  if (FILE* child = popen(cmd.c_str(), "r")) {
    long rise = 0, before = 0;
    if (std::fscanf(child, "%ld %ld", &rise, &before) == 2) {
      std::printf("\npeak memory added by analysing articles_2mib: %.1f MiB (process before: %.1f MiB)\n",
                  static_cast<double>(rise) / 1024.0, static_cast<double>(before) / 1024.0);
    }
    pclose(child);
  }
  return 0;
}
