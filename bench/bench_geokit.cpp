// Article citability, claims and the GEO kit on the realistic 50 KB article of
// the benchmark fixtures and on a 2 MiB page made of such articles. Each is
// set against a baseline run in the same process: a bare gumbo parse of the
// same text (the kit parses the page once) and one plain substring scan of it
// (citability and claims are scans of the raw text). Ratios are printed at
// the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gumbo.h>

#include "analysis/citability.hpp"
#include "analysis/consistency.hpp"
#include "analysis/geo_kit.hpp"
#include "support/fixture_pages.hpp"

namespace {

constexpr std::size_t kBigPage = 2 * 1024 * 1024;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixture pages, written once into a temporary folder.
const std::filesystem::path& fixtures() {
  static const std::filesystem::path dir = [] {
    const auto d = std::filesystem::temp_directory_path() / "vx_bench_geokit_fixtures";
    const std::string error = vx::test::make_fixture_pages(d);
    // An empty string means the pages were written. Any error text ends the process with status 1,
    // as no benchmark has an input without them.
    if (!error.empty()) {
      std::fprintf(stderr, "bench_geokit: %s\n", error.c_str());
      std::exit(1);
    }
    return d;
  }();
  return dir;
}

const std::string& article() {
  static const std::string text = read_file(fixtures() / "page" / "article.html");
  return text;
}

const std::string& robots_txt() {
  static const std::string text = read_file(fixtures() / "page" / "robots.txt");
  return text;
}

// About 2 MiB: the article's body repeated inside one document.
const std::string& big_page() {
  static const std::string text = [] {
    const std::string& a = article();
    // The opening tag is searched without its closing bracket, so attributes on it don't matter.
    // The repeated piece runs from that tag to just before the last closing one; an HTML parser
    // folds the extra body tags into the first, so the result still has one body.
    const std::size_t body = a.find("<body");
    const std::size_t end = a.rfind("</body>");
    const std::string head = a.substr(0, body);
    const std::string inner = a.substr(body, end - body);
    std::string out = head;
    while (out.size() + inner.size() + 16 < kBigPage) out += inner;
    // The loop's margin of 16 covers these 14 characters, so the page ends below kBigPage. Whole
    // bodies are added, so it may fall short of that size by about one body.
    out += "</body></html>";
    return out;
  }();
  return text;
}

// 0 picks the article and any other value the big page; the Arg values of the registrations and
// the labels in Finalize depend on this.
const std::string& input(int which) { return which == 0 ? article() : big_page(); }

void set_bytes(benchmark::State& state, const std::string& text) {
  // Call this after the timing loop, when iterations() holds the full count: 100 iterations over
  // 50,000 bytes give 5,000,000 bytes, which the library turns into a rate.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_BaselineGumboParse(benchmark::State& state) {
  const std::string& html = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    benchmark::DoNotOptimize(out);
    // Freeing the tree is part of the measured time. It must use the same options as the parse,
    // since they carry the memory functions.
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
  set_bytes(state, html);
}

void BM_BaselineScan(benchmark::State& state) {
  const std::string& html = input(static_cast<int>(state.range(0)));
  // find reads to the end when the marker is absent; a page that held it would end the scan early
  // and raise the ratios based on it.
  for (auto _ : state) benchmark::DoNotOptimize(html.find("data-no-such-marker"));
  set_bytes(state, html);
}

void BM_AssessCitability(benchmark::State& state) {
  const std::string& html = input(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vx::assess_citability("article.html", html));
  set_bytes(state, html);
}

void BM_ExtractClaims(benchmark::State& state) {
  const std::string& html = input(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vx::extract_claims("https://exemple.fr/", html));
  set_bytes(state, html);
}

void BM_BuildGeoKit(benchmark::State& state) {
  const std::string& html = input(static_cast<int>(state.range(0)));
  const std::optional<std::string> robots = robots_txt();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vx::build_geo_kit("http://127.0.0.1:8765/article.html", html, true, robots));
  }
  set_bytes(state, html);
}

// The argument becomes part of the run's name, as in BM_BaselineGumboParse/0. Finalize looks times
// up by that name, so an option that adds a suffix, such as UseRealTime, would make it miss them.
BENCHMARK(BM_BaselineGumboParse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineScan)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssessCitability)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtractClaims)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildGeoKit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Keeps the time per iteration of every run to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      // Aggregate rows such as a mean are left out, and a run without iterations can't be divided.
      // With repetitions, the last one replaces the earlier ones.
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        // The accumulated time is in seconds whatever display unit a benchmark has, so these
        // values can be divided by one another.
        times_[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nRatios (time / baseline time, same process):\n");
    for (const char* size : {"0", "1"}) {
      const std::string label = std::string(size) == "0" ? "50 KB article" : "2 MiB page";
      const double parse = time_of("BM_BaselineGumboParse/", size);
      const double scan = time_of("BM_BaselineScan/", size);
      const double cit = time_of("BM_AssessCitability/", size);
      const double claims = time_of("BM_ExtractClaims/", size);
      const double kit = time_of("BM_BuildGeoKit/", size);
      // A baseline left out by a filter gives -1, so this size prints no ratios; the test also
      // prevents a division by zero.
      if (parse <= 0 || scan <= 0) continue;
      std::printf("  %-14s build_geo_kit / gumbo parse      = %.2f\n", label.c_str(), kit / parse);
      std::printf("  %-14s assess_citability / gumbo parse  = %.3f  (/ one substring scan = %.1f)\n",
                  label.c_str(), cit / parse, cit / scan);
      std::printf("  %-14s extract_claims / gumbo parse     = %.3f  (/ one substring scan = %.1f)\n",
                  label.c_str(), claims / parse, claims / scan);
    }
  }

 private:
  double time_of(const std::string& name, const char* arg) const {
    auto it = times_.find(name + arg);
    return it == times_.end() ? -1.0 : it->second;
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Asking for the sizes here writes the fixtures and builds both pages before a benchmark starts.
  std::printf("inputs: article %zu bytes, big page %zu bytes\n", article().size(), big_page().size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
