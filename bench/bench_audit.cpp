// Audit benchmark: the single-URL audit of the fixture article and the site
// audit of a portfolio site (home page and 20 observed pages, stored into a
// real SQLite file), both served by a small in-process HTTP server on 127.0.0.1.
// The client reaches it under the made-up host name "bench.test", resolved by
// a fake lookup to 127.0.0.1 only; the system resolver is never asked.
//
//   bench_audit                 Google Benchmark run (whole audits and pieces)
//   bench_audit --report        plain timed driver: medians, the split between
//                               fetching, analysis and storing as ratios of the
//                               whole, and the peak memory of a fresh process
//                               that runs one audit
//   bench_audit --child KIND URL   (internal) one audit in a fresh process
//
// The fixtures come from VX_BENCH_FIXTURES (the output folder of
// tests/support/fixture_pages.py) or are written into a temporary folder.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gumbo.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/consistency.hpp"
#include "analysis/content.hpp"
#include "analysis/document.hpp"
#include "analysis/geo.hpp"
#include "analysis/tech.hpp"
#include "fetch/fetch.hpp"
#include "fetch/guard.hpp"
#include "fetch/http_client.hpp"
#include "product/page_audit.hpp"
#include "product/site_audit.hpp"
#include "records/text.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"
#include "store/store.hpp"
#include "support/fixture_pages.hpp"
#include "support/static_site.hpp"

// Handed to posix_spawn in run_child, so the child process gets this process's environment,
// including a TMPDIR that fs::temp_directory_path follows for the child's own database.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Shared by origin_for, which builds the URLs, and by the lookup in bench_client, which answers
// for this name alone. A URL under another host name would fail to resolve before any connection
// is made.
constexpr const char* kHost = "bench.test";

// Lighthouse 12.2.3, SEO category, on the same article (median of its runs).
constexpr double kPeerSeconds = 7.8;
// Compared in report_main with the child's VmHWM divided by 1024, so both sides of the memory
// ratio are in megabytes.
constexpr double kPeerMegabytes = 227.0;

// The portfolio site's important pages: bare names, names behind "/" and
// section folders, as users type them. With the origin they make 21 URLs, of
// which the audit observes the first 20.
const std::vector<std::string>& important_pages() {
  // The static is filled on the first call and then stays in place, so the returned reference
  // remains valid for the whole run. With its 20 entries plus the origin the site has 21 URLs, one
  // more than the audit observes, so the cut-off in fetch_site_pieces is exercised as well.
  static const std::vector<std::string> pages = {
      "a-propos.html",           "/contact.html",           "blog/",
      "/docs/",                  "produits/",               "blog/article-001.html",
      "/blog/article-002.html",  "blog/article-003.html",   "blog/article-004.html",
      "blog/article-005.html",   "docs/guide-001.html",     "/docs/guide-002.html",
      "docs/guide-003.html",     "docs/guide-004.html",     "produits/produit-001.html",
      "/produits/produit-002.html", "produits/produit-003.html", "produits/produit-004.html",
      "produits/produit-005.html",  "produits/produit-006.html",
  };
  return pages;
}

std::string origin_for(std::uint16_t port) { return "http://" + std::string(kHost) + ":" + std::to_string(port); }

// A client that admits loopback and the given port, and that resolves the
// benchmark's host name (and nothing else) to 127.0.0.1.
vx::Result<vx::HttpClient> bench_client(std::uint16_t port) {
  vx::GuardPolicy p;
  p.allowed_ports.push_back(port);
  p.allowed_ips = {vx::IpAddr::v4(127, 0, 0, 1)};
  // The lookup ignores the port and compares the host name exactly. Any other host gets an error
  // in the form of a failed name lookup, so a stray link in a fixture cannot lead to a real
  // network request.
  p.lookup = std::make_shared<const vx::HostLookup>([](const std::string& host, std::uint16_t) -> vx::LookupResult {
    if (host == kHost) return std::vector<vx::IpAddr>{vx::IpAddr::v4(127, 0, 0, 1)};
    return vx::fail(vx::IoError{0, "Name or service not known"});
  });
  // The policy is moved in, so p must not be used after this call.
  return vx::testing::build_http_client_with(std::move(p));
}

std::optional<std::uint16_t> port_of(const std::string& url) {
  auto u = vx::url::parse(url);
  if (!u.ok()) return std::nullopt;
  auto port = u->port_or_known_default();
  if (!port) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

// The fixtures, the two servers, a client and a database, built once on
// first use and torn down at exit.
class Env {
 public:
  // The function-local static delays the setup until a benchmark or the report asks for it. Child
  // processes never call this, so they start no servers and generate no fixtures, which would
  // otherwise count in their peak memory.
  static Env& get() {
    static Env env;
    return env;
  }

  // Must be checked before any other accessor. The constructor returns at the first failure, which
  // can leave the servers and clients below unset, and article_url, site_origin and the client
  // accessors dereference them without a test.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  std::string article_url() const { return origin_for(page_server_->port()) + "/article.html"; }
  std::string site_origin() const { return origin_for(site_server_->port()); }
  const vx::HttpClient& page_client() const { return *page_client_; }
  const vx::HttpClient& site_client() const { return *site_client_; }
  vx::Store& store() { return store_; }
  const vx::Site& site() const { return site_; }

  // The order matters: the servers go first because they serve files from the folders, then the
  // store is replaced by an empty one so that the database is let go before its file is deleted.
  // Members are destroyed only after this body, which would be too late. A failed mkdtemp leaves
  // temp_ empty and nothing is removed.
  ~Env() {
    site_server_.reset();
    page_server_.reset();
    store_ = vx::Store();
    std::error_code ec;
    if (!temp_.empty()) fs::remove_all(temp_, ec);
  }

 private:
  // Reports failure through error_ instead of throwing, so the object always counts as built and
  // its destructor still cleans up whatever had been set up before the early return.
  Env() {
    std::string tmpl = (fs::temp_directory_path() / "vx-bench-audit-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable buffer. temp_ is set only
    // after it succeeds.
    if (::mkdtemp(tmpl.data()) == nullptr) {
      error_ = "cannot make a temporary folder";
      return;
    }
    temp_ = tmpl;
    // An unset and an empty variable are treated alike: fixtures are then generated under temp_
    // and vanish with it. A folder given by the user is only read from here and is not deleted by
    // the destructor.
    const char* given = std::getenv("VX_BENCH_FIXTURES");
    if (given != nullptr && *given != '\0') {
      fixtures_ = given;
    } else {
      fixtures_ = temp_ / "fixtures";
      error_ = vx::test::make_fixture_pages(fixtures_);
      if (!error_.empty()) return;
    }
    // Checks one file of each tree, since a folder given through the variable may be incomplete.
    // Without this the mistake would show up only later, as failed audits.
    if (!fs::exists(fixtures_ / "page" / "article.html") || !fs::exists(fixtures_ / "site" / "index.html")) {
      error_ = "fixtures missing under " + fixtures_.string();
      return;
    }
    // Two servers with separate roots, so that each tree answers at "/" and has its own
    // robots.txt, sitemap.xml and llms.txt addresses.
    page_server_ = std::make_unique<vx::test::StaticSite>(fixtures_ / "page");
    site_server_ = std::make_unique<vx::test::StaticSite>(fixtures_ / "site");
    for (auto* server : {page_server_.get(), site_server_.get()}) {
      // The audits fetch strictly one after the other: a connection per answer.
      server->close_after_each_answer();
      if (!server->bind("127.0.0.1")) {
        error_ = "cannot serve the fixtures on 127.0.0.1";
        return;
      }
      server->start();
    }
    // The clients are built after the loop above because each must admit the port its server is
    // bound to.
    auto pc = bench_client(page_server_->port());
    auto sc = bench_client(site_server_->port());
    if (!pc.ok() || !sc.ok()) {
      error_ = "cannot build the client";
      return;
    }
    page_client_ = std::move(*pc);
    site_client_ = std::move(*sc);
    // The database always lives in the temporary folder, even when the fixtures come from
    // elsewhere.
    auto st = vx::open_store((temp_ / "vantorix.db").string());
    if (!st.ok()) {
      error_ = st.error().text();
      return;
    }
    store_ = std::move(*st);
    // The site's origin contains the server's port, so the site can be inserted only once
    // site_server_ is bound. The stored row is kept in site_ because audit_site and save_snapshot
    // need its id.
    auto site = vx::insert_site(store_, "Portfolio de test", site_origin(), important_pages());
    if (!site.ok()) {
      error_ = site.error().text();
      return;
    }
    site_ = std::move(*site);
  }

  std::string error_;
  fs::path temp_;
  fs::path fixtures_;
  std::unique_ptr<vx::test::StaticSite> page_server_;
  std::unique_ptr<vx::test::StaticSite> site_server_;
  std::optional<vx::HttpClient> page_client_;
  std::optional<vx::HttpClient> site_client_;
  vx::Store store_;
  vx::Site site_;
};

// ---------------------------------------------------------------------------
// The pieces of the two audits, done separately with the same calls the
// audits make.

// What the single-URL audit fetches: the page and its three site files.
struct PageFetches {
  vx::FetchResult page;
  std::optional<vx::FetchResult> robots, sitemap, llms;
};

// A site file that cannot be fetched is not an error for the audit: a bad join or a failed request
// gives an empty optional, which later becomes a missing probe. An answer that did arrive is
// passed on with its status, whatever that is.
std::optional<vx::FetchResult> fetch_site_file(const vx::HttpClient& client, const std::string& page_url,
                                               std::string_view path) {
  auto file_url = vx::join_url(page_url, path);
  if (!file_url) return std::nullopt;
  auto r = vx::fetch_page(client, *file_url, vx::SITE_FILE_BUDGET_SECS, vx::SITE_FILE_BYTE_CAP);
  if (!r.ok()) return std::nullopt;
  return std::move(*r);
}

// Makes four requests in a row, the page first. Only a failure of the page itself makes the whole
// result empty.
std::optional<PageFetches> fetch_page_pieces(const vx::HttpClient& client, const std::string& url) {
  auto page = vx::fetch_page(client, url, vx::AUDIT_PAGE_BUDGET_SECS, vx::AUDIT_PAGE_CAP);
  if (!page.ok()) return std::nullopt;
  PageFetches f;
  f.page = std::move(*page);
  // The site files are looked up from the final URL, so after a redirect they come from the host
  // that really served the page. This is why the page must be fetched first.
  f.robots = fetch_site_file(client, f.page.final_url, "/robots.txt");
  f.sitemap = fetch_site_file(client, f.page.final_url, "/sitemap.xml");
  f.llms = fetch_site_file(client, f.page.final_url, "/llms.txt");
  return f;
}

// Everything the single-URL audit computes from the fetched bodies.
vx::AuditReport analyse_page_pieces(const PageFetches& f) {
  // The page is parsed once and the same document feeds the content, technical and GEO checks, so
  // the time measured here contains a single parse.
  const vx::Document doc = vx::parse_document(f.page.body);
  vx::ContentReport content = vx::analyze_content(doc);
  vx::TechSignals signals;
  // The signal is in seconds, the fetch result in milliseconds: 400 ms becomes 0.4.
  signals.load_time = static_cast<double>(f.page.elapsed_ms) / 1000.0;
  // Keeps "no answer" apart from "an answer with an error status": the first stays empty, the
  // second becomes a probe carrying its status. The body is copied, because f is reused by the
  // next benchmark iteration.
  const auto as_probe = [](const std::optional<vx::FetchResult>& answer) -> std::optional<vx::FileProbe> {
    if (!answer) return std::nullopt;
    return vx::FileProbe{answer->status, answer->body, answer->content_type};
  };
  // robots.txt goes to both the technical and the GEO checks, the sitemap only to the former and
  // llms.txt only to the latter.
  signals.robots_txt = as_probe(f.robots);
  signals.sitemap = as_probe(f.sitemap);
  vx::TechReport tech = vx::tech_checks(f.page.final_url, doc, signals);
  vx::SiteProbes probes;
  probes.robots = as_probe(f.robots);
  probes.llms = as_probe(f.llms);
  vx::GeoReport geo = vx::geo_readiness(f.page.final_url, doc, std::move(probes));
  return vx::build_audit_report(f.page.final_url, std::move(tech), std::move(content), std::move(geo), {}, {});
}

// What the site audit fetches: the home page with its site files, then the
// observed pages.
struct SiteFetches {
  PageFetches home;
  std::vector<std::pair<std::string, std::optional<vx::FetchResult>>> observed;
};

// A failure on the home page gives up the whole result, while a failed observed page is recorded
// with its URL and an empty answer. The observed list therefore always has count entries, in the
// order of site_audit_urls.
std::optional<SiteFetches> fetch_site_pieces(const vx::HttpClient& client, const vx::Site& site) {
  auto home = fetch_page_pieces(client, site.origin);
  if (!home) return std::nullopt;
  SiteFetches f;
  f.home = std::move(*home);
  const auto urls = vx::site_audit_urls(site);
  // With 21 URLs and a limit of 20, the last URL is left out. A shorter list is taken whole.
  const std::size_t count = std::min(urls.size(), vx::MAX_OBSERVED_PAGES);
  for (std::size_t i = 0; i < count; ++i) {
    auto r = vx::fetch_page(client, urls[i], vx::OBSERVATION_BUDGET_SECS, vx::OBSERVATION_CAP);
    f.observed.emplace_back(urls[i], r.ok() ? std::optional<vx::FetchResult>(std::move(*r)) : std::nullopt);
  }
  return f;
}

// The home-page report and the observations, as the site audit forms them
// before saving.
struct SiteAnalysis {
  vx::AuditReport report;
  std::vector<vx::PageObs> observations;
  std::vector<vx::Contradiction> contradictions;
};

// Works on bodies already fetched and leaves f unchanged, so it can be repeated on the same input.
// The home page gets the full report; the observed pages get only a parse, their claims and a word
// count.
SiteAnalysis analyse_site_pieces(const SiteFetches& f) {
  SiteAnalysis a;
  a.report = analyse_page_pieces(f.home);
  std::vector<vx::Claim> all_claims;
  for (const auto& [url, fetched] : f.observed) {
    vx::PageObs obs;
    // A page that could not be fetched still yields an observation holding just its URL, so the
    // number of observations equals the number of pages tried.
    if (!fetched) {
      obs.url = url;
      a.observations.push_back(std::move(obs));
      continue;
    }
    const vx::Document doc = vx::parse_document(fetched->body);
    std::vector<vx::Claim> claims = vx::extract_claims(fetched->final_url, fetched->body);
    // The claims are copied here because the originals are moved into the observation a few lines
    // below. Swapping the two steps would leave all_claims with nothing.
    all_claims.insert(all_claims.end(), claims.begin(), claims.end());
    obs.url = fetched->final_url;
    obs.status = fetched->status;
    obs.title = doc.title;
    // front() on an empty list is undefined, so a page without an h1 gets an empty string.
    obs.h1 = doc.h1.empty() ? std::string() : doc.h1.front();
    obs.word_count = static_cast<std::int64_t>(vx::count_white_space_words(doc.text));
    obs.content_score = a.report.content.content_score;
    obs.claims = std::move(claims);
    a.observations.push_back(std::move(obs));
  }
  // Runs after the loop because a contradiction can lie between two pages; it needs the claims of
  // the whole site together.
  a.contradictions = vx::find_contradictions(all_claims);
  return a;
}

// A bare gumbo parse, the floor of any HTML analysis.
void bare_gumbo_parse(const std::string& html) {
  // The length is passed explicitly, so a zero byte in the body does not cut the parse short. The
  // release of the tree is part of the measured cost.
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
  benchmark::DoNotOptimize(out->root);
  gumbo_destroy_output(&kGumboDefaultOptions, out);
}

// Returns fractional milliseconds from the steady clock, which clock adjustments do not affect.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------
// Google Benchmark.

#define VX_NEED_ENV(state)                         \
  Env& env = Env::get();                           \
  if (!env.ok()) {                                 \
    (state).SkipWithError(env.error().c_str());    \
    return;                                        \
  }

// The environment is obtained before the loop, so building fixtures, servers and database is not
// timed. After SkipWithError the function must return, since the loop may not go on.
void BM_AuditUrl_Whole(benchmark::State& state) {
  VX_NEED_ENV(state);
  for (auto _ : state) {
    auto r = vx::audit_url(env.page_client(), env.article_url(), std::nullopt);
    if (!r.ok()) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->geo.score);
  }
}
// Real time is used here and for the others because the servers work on other threads and much of
// an audit can be waiting; the CPU time of the calling thread would leave that out.
BENCHMARK(BM_AuditUrl_Whole)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AuditUrl_FetchesOnly(benchmark::State& state) {
  VX_NEED_ENV(state);
  for (auto _ : state) {
    auto f = fetch_page_pieces(env.page_client(), env.article_url());
    if (!f) {
      state.SkipWithError("fetch failed");
      return;
    }
    benchmark::DoNotOptimize(f->page.body.data());
  }
}
BENCHMARK(BM_AuditUrl_FetchesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AuditUrl_AnalysisOnly(benchmark::State& state) {
  VX_NEED_ENV(state);
  // Fetched once ahead of the loop, so that the iterations measure computation on the same bodies
  // and no network.
  auto f = fetch_page_pieces(env.page_client(), env.article_url());
  if (!f) {
    state.SkipWithError("fetch failed");
    return;
  }
  for (auto _ : state) {
    auto report = analyse_page_pieces(*f);
    benchmark::DoNotOptimize(report.geo.score);
  }
}
BENCHMARK(BM_AuditUrl_AnalysisOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Baseline_BareGumboParse(benchmark::State& state) {
  VX_NEED_ENV(state);
  auto f = fetch_page_pieces(env.page_client(), env.article_url());
  if (!f) {
    state.SkipWithError("fetch failed");
    return;
  }
  // Parses the same fetched body as BM_AuditUrl_AnalysisOnly, so the two times can be divided by
  // each other.
  for (auto _ : state) bare_gumbo_parse(f->page.body);
}
BENCHMARK(BM_Baseline_BareGumboParse)->Unit(benchmark::kMillisecond)->UseRealTime();

// Saving is part of the audit, and the store is shared and not emptied between iterations, so
// later iterations run on a database that already holds earlier snapshots.
void BM_AuditSite_Whole(benchmark::State& state) {
  VX_NEED_ENV(state);
  for (auto _ : state) {
    auto r = vx::audit_site(env.store(), env.site_client(), env.site());
    if (!r.ok()) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->snapshot_id);
  }
}
BENCHMARK(BM_AuditSite_Whole)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AuditSite_FetchesOnly(benchmark::State& state) {
  VX_NEED_ENV(state);
  for (auto _ : state) {
    auto f = fetch_site_pieces(env.site_client(), env.site());
    if (!f) {
      state.SkipWithError("fetch failed");
      return;
    }
    benchmark::DoNotOptimize(f->observed.data());
  }
}
BENCHMARK(BM_AuditSite_FetchesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AuditSite_AnalysisOnly(benchmark::State& state) {
  VX_NEED_ENV(state);
  auto f = fetch_site_pieces(env.site_client(), env.site());
  if (!f) {
    state.SkipWithError("fetch failed");
    return;
  }
  for (auto _ : state) {
    auto a = analyse_site_pieces(*f);
    benchmark::DoNotOptimize(a.observations.data());
  }
}
BENCHMARK(BM_AuditSite_AnalysisOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AuditSite_SaveOnly(benchmark::State& state) {
  VX_NEED_ENV(state);
  auto f = fetch_site_pieces(env.site_client(), env.site());
  if (!f) {
    state.SkipWithError("fetch failed");
    return;
  }
  // The report and observations are prepared once and only read by save_snapshot, so each
  // iteration writes the same content and the loop times storage alone.
  const SiteAnalysis a = analyse_site_pieces(*f);
  for (auto _ : state) {
    auto id = vx::save_snapshot(env.store(), env.site().id, a.report, a.observations);
    if (!id.ok()) {
      state.SkipWithError(id.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(*id);
  }
}
BENCHMARK(BM_AuditSite_SaveOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------
// Plain timed driver.

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// For an even count the two middle values are averaged: 40 runs use indexes 19 and 20, while 5
// runs use index 2. An empty list gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Peak resident memory of this process since it was started (VmHWM, in kB).
// The ru_maxrss that wait4 gives for a spawned child is no use here: it keeps
// the high-water mark of the parent's address space, in which the child ran
// until its exec.
long peak_rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The 6 skips "VmHWM:"; strtol then passes over the blanks and stops at the unit. If the line
    // is missing the function returns 0, which run_child takes as a failed child.
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// One audit of the given kind ("page": audit_url of the URL; "site":
// audit_site of a portfolio site at that origin, stored into a fresh database
// file; "idle": nothing), printing its outcome and its own time.
int child_audit(const std::string& kind, const std::string& url) {
  if (kind == "idle") {
    // Does nothing but print, so its peak memory is that of the binary itself, the base that
    // report_main subtracts from the other kinds.
    std::printf("idle");
    return 0;
  }
  const auto port = port_of(url);
  if (!port) return 2;
  auto client = bench_client(*port);
  if (!client.ok()) return 2;
  if (kind == "page") {
    // The clock starts after the client is built, so the cold time covers the audit alone and not
    // process start.
    const auto start = Clock::now();
    auto r = vx::audit_url(*client, url, std::nullopt);
    const double ms = ms_since(start);
    if (!r.ok()) {
      std::fprintf(stderr, "audit failed: %s\n", r.error().text().c_str());
      return 1;
    }
    std::printf("tech=%d content=%d geo=%d audit_ms=%.3f", r->tech.score, r->content.content_score, r->geo.score, ms);
    return 0;
  }
  if (kind == "site") {
    std::string tmpl = (fs::temp_directory_path() / "vx-bench-audit-child-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 2;
    // Starts as a failure and is cleared only after a successful audit, so a store that does not
    // open or a site that cannot be inserted also gives 1.
    int code = 1;
    {
      // The enclosing block closes the store before the folder holding its file is deleted below.
      auto store = vx::open_store(tmpl + "/vantorix.db");
      if (store.ok()) {
        auto site = vx::insert_site(*store, "Portfolio de test", url, important_pages());
        if (site.ok()) {
          const auto start = Clock::now();
          auto r = vx::audit_site(*store, *client, *site);
          const double ms = ms_since(start);
          if (r.ok()) {
            std::printf("pages=%llu snapshot=%lld tech=%d content=%d geo=%d contradictions=%zu audit_ms=%.3f",
                        static_cast<unsigned long long>(r->pages), static_cast<long long>(r->snapshot_id),
                        r->tech_score, r->content_score, r->geo_score, r->contradictions.size(), ms);
            code = 0;
          } else {
            std::fprintf(stderr, "audit failed: %s\n", r.error().text().c_str());
          }
        }
      }
    }
    std::error_code ec;
    fs::remove_all(tmpl, ec);
    return code;
  }
  return 2;
}

// The child's side: one audit, then its peak memory.
int child_main(const std::string& kind, const std::string& url) {
  const int code = child_audit(kind, url);
  if (code == 0) std::printf(" peak_kb=%ld\n", peak_rss_kb());
  return code;
}

struct ChildFigures {
  bool ok = false;
  long peak_kb = 0;       // the child's own VmHWM
  double audit_ms = 0.0;  // the audit's time as the child measured it
  std::string line;       // the child's summary
};

// Returns the number right after the first occurrence of key: "audit_ms=4.250 peak_kb=18000" with
// "audit_ms=" gives 4.25, as strtod stops at the space. A missing key gives 0, as for audit_ms in
// the idle child's line. The key must include its "=".
double field(const std::string& line, const char* key) {
  const auto at = line.find(key);
  return at == std::string::npos ? 0.0 : std::strtod(line.c_str() + at + std::strlen(key), nullptr);
}

// Runs this program again as `--child KIND URL` and reads what it printed.
ChildFigures run_child(const std::string& kind, const std::string& url) {
  ChildFigures c;
  int fds[2];
  // O_CLOEXEC closes both original pipe ends in the child on exec. The copy made by dup2 onto its
  // standard output does not carry the flag and stays open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return c;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  // The link names the running binary itself, so the child is the same program whatever argv[0] or
  // the current folder is.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self, "--child", kind, url};
  std::vector<char*> argv;
  // argv holds pointers into the strings of args, so args must not be changed or go out of scope
  // before the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return c;
  }
  // The parent's write end is already closed at this point; otherwise read would never see the end
  // of the output. Everything is read before waitpid, so a child with a full pipe cannot block
  // while the parent waits for it.
  std::string out;
  char buf[512];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  // Only a normal exit with code 0 counts; a child ended by a signal is a failure too.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return c;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  c.line = out;
  c.peak_kb = static_cast<long>(field(out, "peak_kb="));
  c.audit_ms = field(out, "audit_ms=");
  c.ok = c.peak_kb > 0;
  return c;
}

// Each part is shown as a share of whole, which must not be zero. With a whole of 10 ms and parts
// of 6 and 3, the lines read 60 %, 30 % and a rest of 10 %. As the pieces are timed in separate
// runs, the rest can also come out negative.
void print_split(double whole, const std::vector<std::pair<const char*, double>>& parts) {
  double sum = 0.0;
  for (const auto& [label, ms] : parts) {
    std::printf("    %-32s %9.3f ms  %5.1f %% of the whole\n", label, ms, 100.0 * ms / whole);
    sum += ms;
  }
  std::printf("    %-32s %9.3f ms  %5.1f %% of the whole\n", "rest (whole - pieces)", whole - sum,
              100.0 * (whole - sum) / whole);
}

// A fetcher that times the requests the audit makes through it.
class TimedFetcher final : public vx::PageFetcher {
 public:
  explicit TimedFetcher(const vx::HttpClient& client) : inner_(client) {}
  vx::Result<vx::FetchResult> get(std::string_view url, std::uint64_t budget_secs, std::uint64_t max_bytes) override {
    const auto t = Clock::now();
    auto r = inner_.get(url, budget_secs, max_bytes);
    // Adds up over all requests, failed ones included, so one object must serve exactly one audit
    // for the total to be that audit's fetching time.
    fetch_ms += ms_since(t);
    return r;
  }
  double fetch_ms = 0.0;

 private:
  vx::ClientFetcher inner_;
};

int report_main() {
  Env& env = Env::get();
  if (!env.ok()) {
    std::fprintf(stderr, "bench_audit: %s\n", env.error().c_str());
    return 1;
  }
  const int page_runs = 300;
  const int site_runs = 40;

  // Warm both paths once (first connection, page cache, lazily built regexes).
  auto warm_page = vx::audit_url(env.page_client(), env.article_url(), std::nullopt);
  auto warm_site = vx::audit_site(env.store(), env.site_client(), env.site());
  if (!warm_page.ok() || !warm_site.ok()) {
    std::fprintf(stderr, "bench_audit: warm-up audit failed: %s\n",
                 (!warm_page.ok() ? warm_page.error() : warm_site.error()).text().c_str());
    return 1;
  }

  // Single-URL audit: the whole, the whole with its fetches timed from the
  // inside, and its pieces done separately, interleaved run by run.
  std::vector<double> whole, timed_whole, timed_fetch, timed_rest, fetches, analysis, gumbo;
  std::uint64_t article_bytes = 0;
  for (int i = 0; i < page_runs; ++i) {
    auto t = Clock::now();
    auto r = vx::audit_url(env.page_client(), env.article_url(), std::nullopt);
    whole.push_back(ms_since(t));
    if (!r.ok()) return 1;
    // A new fetcher for each run starts again from fetch_ms = 0.
    TimedFetcher timed(env.page_client());
    t = Clock::now();
    auto rt = vx::audit_url(timed, env.article_url(), std::nullopt);
    timed_whole.push_back(ms_since(t));
    if (!rt.ok()) return 1;
    timed_fetch.push_back(timed.fetch_ms);
    // The rest is computed per run and its median taken afterwards, so the printed medians of
    // fetching and of the rest need not add up exactly to the median of the whole.
    timed_rest.push_back(timed_whole.back() - timed.fetch_ms);
    t = Clock::now();
    auto f = fetch_page_pieces(env.page_client(), env.article_url());
    fetches.push_back(ms_since(t));
    if (!f) return 1;
    article_bytes = f->page.body_bytes;
    t = Clock::now();
    auto rep = analyse_page_pieces(*f);
    analysis.push_back(ms_since(t));
    benchmark::DoNotOptimize(rep.geo.score);
    t = Clock::now();
    bare_gumbo_parse(f->page.body);
    gumbo.push_back(ms_since(t));
  }
  // Uses the plain audit, not the one with the timed fetcher; the same figure is later held
  // against the target and the peer.
  const double page_whole = median(whole);
  std::printf("== Single-URL audit of page/article.html (%llu bytes), %d runs in one process\n",
              static_cast<unsigned long long>(article_bytes), page_runs);
  std::printf("   scores: tech %d, content %d, geo %d\n", warm_page->tech.score, warm_page->content.content_score,
              warm_page->geo.score);
  std::printf("audit_url: whole %.3f ms (median; p10 %.3f, p90 %.3f)\n", page_whole, quantile(whole, 0.1),
              quantile(whole, 0.9));
  const double tw = median(timed_whole);
  std::printf("  inside the audit (fetcher timed around each of its 4 requests; whole %.3f ms):\n", tw);
  std::printf("    %-32s %9.3f ms  %5.1f %% of the whole\n", "fetching", median(timed_fetch),
              100.0 * median(timed_fetch) / tw);
  std::printf("    %-32s %9.3f ms  %5.1f %% of the whole\n", "everything else (analysis)", median(timed_rest),
              100.0 * median(timed_rest) / tw);
  std::printf("  the same pieces run separately:\n");
  print_split(page_whole, {{"fetches alone (page + 3 files)", median(fetches)},
                           {"analysis alone (parse, score)", median(analysis)}});
  // The factor divides two medians: 1.2 ms of analysis against 0.4 ms for the parse prints 3.00x.
  std::printf("  baseline: bare gumbo parse of the article %.3f ms; the whole analysis costs %.2fx a bare parse\n",
              median(gumbo), median(analysis) / median(gumbo));

  // Site audit: the whole and its pieces.
  std::vector<double> s_whole, s_fetches, s_analysis, s_save;
  std::size_t observed = 0;
  for (int i = 0; i < site_runs; ++i) {
    auto t = Clock::now();
    auto r = vx::audit_site(env.store(), env.site_client(), env.site());
    s_whole.push_back(ms_since(t));
    if (!r.ok()) return 1;
    t = Clock::now();
    auto f = fetch_site_pieces(env.site_client(), env.site());
    s_fetches.push_back(ms_since(t));
    if (!f) return 1;
    t = Clock::now();
    auto a = analyse_site_pieces(*f);
    s_analysis.push_back(ms_since(t));
    // Taken from the analysis and not from a constant, so the heading shows how many pages were
    // really observed.
    observed = a.observations.size();
    t = Clock::now();
    auto id = vx::save_snapshot(env.store(), env.site().id, a.report, a.observations);
    s_save.push_back(ms_since(t));
    if (!id.ok()) return 1;
  }
  std::printf("\n== Site audit (home page + %zu observed pages, %zu important pages), %d runs in one process\n",
              observed, important_pages().size(), site_runs);
  std::printf("   outcome: pages %llu, contradictions %zu, scores tech %d content %d geo %d\n",
              static_cast<unsigned long long>(warm_site->pages), warm_site->contradictions.size(),
              warm_site->tech_score, warm_site->content_score, warm_site->geo_score);
  std::printf("audit_site: whole %.3f ms (median; p10 %.3f, p90 %.3f)\n", median(s_whole), quantile(s_whole, 0.1),
              quantile(s_whole, 0.9));
  std::printf("  the pieces run separately:\n");
  print_split(median(s_whole),
              {{"fetches alone (24 requests)", median(s_fetches)},
               {"analysis alone (home + 20 pages)", median(s_analysis)},
               {"snapshot save alone (SQLite file)", median(s_save)}});

  // Peak memory and cold time of fresh processes running one audit each.
  std::printf("\n== Fresh processes, one audit each (peak RSS = the child's VmHWM; medians of 5)\n");
  // Runs five children one after another and gives the median peak in kB and the median audit
  // time. The first failed child ends the series with an empty result. Each return names the
  // optional type in full because a lambda needs the same type from all its returns.
  auto children = [](const std::string& kind, const std::string& url) {
    std::vector<double> rss, ms;
    std::string line;
    for (int i = 0; i < 5; ++i) {
      auto c = run_child(kind, url);
      if (!c.ok) return std::optional<std::pair<double, double>>();
      rss.push_back(static_cast<double>(c.peak_kb));
      ms.push_back(c.audit_ms);
      line = c.line;
    }
    if (kind != "idle") std::printf("   %s child: %s\n", kind.c_str(), line.c_str());
    return std::optional<std::pair<double, double>>({median(rss), median(ms)});
  };
  const auto idle = children("idle", "");
  const auto page = children("page", env.article_url());
  const auto site = children("site", env.site_origin());
  if (!idle || !page || !site) {
    std::fprintf(stderr, "bench_audit: a child process failed\n");
    return 1;
  }
  std::printf("   idle process (same binary, no audit): %.1f MB\n", idle->first / 1024.0);
  // Subtracting the idle child's peak leaves what the audit adds: 18432 kB against 8192 kB prints
  // a peak of 18.0 MB, 10.0 MB above idle.
  std::printf("   one audit_url:  peak %.1f MB (%.1f MB above idle), cold audit %.3f ms\n", page->first / 1024.0,
              (page->first - idle->first) / 1024.0, page->second);
  std::printf("   one audit_site: peak %.1f MB (%.1f MB above idle), cold audit %.3f ms\n", site->first / 1024.0,
              (site->first - idle->first) / 1024.0, site->second);

  const double page_mb = page->first / 1024.0;
  std::printf("\n== Target and peer (Lighthouse 12.2.3 SEO category on the same page: %.1f s, %.0f MB)\n", kPeerSeconds,
              kPeerMegabytes);
  // The peer's seconds are turned into milliseconds first. A median of 3.9 ms against 7800 ms
  // prints a ratio of 0.00050 and 2000x. The comparison is strict, so exactly 20 ms counts as
  // over.
  std::printf("   audit_url warm median %.3f ms: %s the 20 ms target; ratio to the peer %.5f (%.0fx faster)\n",
              page_whole, page_whole < 20.0 ? "under" : "OVER", page_whole / (kPeerSeconds * 1000.0),
              kPeerSeconds * 1000.0 / page_whole);
  std::printf("   audit_url cold (fresh process) %.3f ms: ratio to the peer %.5f\n", page->second,
              page->second / (kPeerSeconds * 1000.0));
  // The absolute peak of the child is judged here, not the part above idle: 22.7 MB would print
  // OVER, a ratio of 0.100 and 10x less.
  std::printf("   audit_url peak RSS %.1f MB: %s the 20 MB target; ratio to the peer %.3f (%.0fx less)\n", page_mb,
              page_mb < 20.0 ? "under" : "OVER", page_mb / kPeerMegabytes, kPeerMegabytes / page_mb);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before Google Benchmark sees the arguments and before anything touches Env, so the
  // child's memory holds one audit and little else. The URL may be left out, as the idle kind does
  // not use it.
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
    return child_main(argv[2], argc >= 4 ? argv[3] : "");
  }
  if (argc >= 2 && std::strcmp(argv[1], "--report") == 0) return report_main();
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv, so whatever is left is a mistyped option and
  // stops the run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
