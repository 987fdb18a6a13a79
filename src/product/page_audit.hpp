#pragma once
// The audit of one URL into an AuditReport, and the small operations every
// audit path shares.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fetch/fetch.hpp"
#include "fetch/http_client.hpp"
#include "fetch/polite.hpp"
#include "records/analysis_results.hpp"
#include "records/crawl.hpp"
#include "records/report.hpp"
#include "records/result.hpp"

namespace vx {

// Budgets and caps of the single-URL audit.
inline constexpr std::uint64_t AUDIT_PAGE_BUDGET_SECS = 15;
inline constexpr std::uint64_t AUDIT_PAGE_CAP = 2 * 1024 * 1024;
inline constexpr std::uint64_t SITE_FILE_BUDGET_SECS = 5;
inline constexpr std::uint64_t SITE_FILE_BYTE_CAP = 512 * 1024;

// What an audit fetches through: one bounded GET.
class PageFetcher {
 public:
  virtual ~PageFetcher() = default;
  virtual Result<FetchResult> get(std::string_view url, std::uint64_t budget_secs, std::uint64_t max_bytes) = 0;
};

// Fetches with the client directly (fetch_page).
class ClientFetcher final : public PageFetcher {
 public:
  explicit ClientFetcher(const HttpClient& client) : client_(client) {}
  Result<FetchResult> get(std::string_view url, std::uint64_t budget_secs, std::uint64_t max_bytes) override {
    return fetch_page(client_, url, budget_secs, max_bytes);
  }

 private:
  const HttpClient& client_;
};

// Fetches through a polite fetcher (polite_get): request starts are kept
// apart by its delay.
class PoliteFetcherAdapter final : public PageFetcher {
 public:
  explicit PoliteFetcherAdapter(PoliteFetcher& fetcher) : fetcher_(fetcher) {}
  Result<FetchResult> get(std::string_view url, std::uint64_t budget_secs, std::uint64_t max_bytes) override {
    return polite_get(fetcher_, url, budget_secs, max_bytes);
  }

 private:
  PoliteFetcher& fetcher_;
};

// Fetches the page (an error for a status of 400 or more and for an answer
// that is not HTML), probes /robots.txt, /sitemap.xml and /llms.txt on the
// final host, scores the page and assembles the report, with the page
// results and broken links of `crawl` when given.
Result<AuditReport> audit_url(PageFetcher& fetcher, std::string_view url, std::optional<CrawlResult> crawl);
Result<AuditReport> audit_url(const HttpClient& client, std::string_view url, std::optional<CrawlResult> crawl);
Result<AuditReport> audit_url(PoliteFetcher& fetcher, std::string_view url, std::optional<CrawlResult> crawl);

// Stamps the report with the tool, its version and the current time.
AuditReport build_audit_report(std::string url, TechReport tech, ContentReport content, GeoReport geo,
                               std::vector<PageResult> page_results, std::vector<BrokenLink> broken_links);

// `reference` resolved against the absolute URL `base`; nothing when either
// text is longer than a URL may be, the base does not parse or the resolution
// fails.
std::optional<std::string> join_url(std::string_view base, std::string_view reference);

// Fetches an article (an error for a status of 400 or more) and judges its
// citability under its final URL.
Result<CitabilityReport> check_citability_url(PageFetcher& fetcher, std::string_view url);
Result<CitabilityReport> check_citability_url(const HttpClient& client, std::string_view url);

}  // namespace vx
