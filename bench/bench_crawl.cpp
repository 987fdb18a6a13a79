// Crawl benchmark driver: crawls the 200-page fixture site served on loopback
// (see bench/crawl_bench.sh, which starts nginx on it) with no pause, next to
// a baseline that fetches the same pages with a bare libcurl handle.
//
//   bench_crawl            Google Benchmark run (crawl and baseline)
//   bench_crawl --once     one crawl, printing pages, broken links and time
//
// The site's address comes from VX_BENCH_SITE (default http://127.0.0.1:8766/).

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fetch/crawl.hpp"
#include "fetch/guard.hpp"
#include "fetch/http_client.hpp"
#include "url/url.hpp"

namespace {

std::string site_url() {
  const char* env = std::getenv("VX_BENCH_SITE");
  return env != nullptr && *env != '\0' ? env : "http://127.0.0.1:8766/";
}

// Loopback admitted and the site's port allowed: a benchmark-only policy.
vx::Result<vx::HttpClient> loopback_client() {
  auto u = vx::url::parse(site_url());
  if (!u) return vx::fail(vx::AuditError(u.error()));
  vx::GuardPolicy p;
  p.allowed_ports.push_back(u->port_or_known_default().value_or(80));
  p.allowed_ips = {vx::IpAddr::v4(127, 0, 0, 1), vx::IpAddr::v6({0, 0, 0, 0, 0, 0, 0, 1})};
  return vx::testing::build_http_client_with(p);
}

std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

void BM_CrawlSite(benchmark::State& state) {
  auto http = loopback_client();
  if (!http) {
    state.SkipWithError(http.error().text().c_str());
    return;
  }
  std::size_t pages = 0;
  for (auto _ : state) {
    auto r = vx::crawl_site(*http, site_url(), 1000, std::chrono::milliseconds(0));
    if (!r || r->pages.empty()) {
      state.SkipWithError("crawl failed: is the fixture site served?");
      return;
    }
    pages = r->pages.size() + r->broken_links.size();
    benchmark::DoNotOptimize(r->pages.data());
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CrawlSite)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same URLs fetched one after the other with one reused libcurl
// handle (keep-alive, no guard, no parsing).
void BM_BaselinePlainFetch(benchmark::State& state) {
  auto http = loopback_client();
  if (!http) {
    state.SkipWithError(http.error().text().c_str());
    return;
  }
  auto r = vx::crawl_site(*http, site_url(), 1000, std::chrono::milliseconds(0));
  if (!r || r->pages.empty()) {
    state.SkipWithError("crawl failed: is the fixture site served?");
    return;
  }
  std::vector<std::string> urls;
  for (const auto& p : r->pages) urls.push_back(p.url);
  for (const auto& b : r->broken_links) urls.push_back(b.broken_url);
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  for (auto _ : state) {
    for (const auto& u : urls) {
      curl_easy_setopt(c, CURLOPT_URL, u.c_str());
      curl_easy_perform(c);
    }
  }
  curl_easy_cleanup(c);
  state.counters["pages"] = static_cast<double>(urls.size());
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(urls.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BaselinePlainFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

int run_once() {
  auto http = loopback_client();
  if (!http) {
    std::fprintf(stderr, "bench_crawl: %s\n", http.error().text().c_str());
    return 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  auto r = vx::crawl_site(*http, site_url(), 1000, std::chrono::milliseconds(0));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!r) {
    std::fprintf(stderr, "bench_crawl: %s\n", r.error().text().c_str());
    return 1;
  }
  const std::size_t fetched = r->pages.size() + r->broken_links.size();
  std::printf("pages=%zu broken=%zu wall_s=%.3f pages_per_s=%.0f\n", r->pages.size(), r->broken_links.size(), secs,
              static_cast<double>(fetched) / secs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--once") == 0) return run_once();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
