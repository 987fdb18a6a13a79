/*
 * Audits one address by fetching its page and the site files beside it, scoring them and
 * assembling a report. The page comes first, and a bad status or an answer that is not HTML ends
 * the audit before any site file is requested. The document is parsed once and shared by the
 * content, technical and GEO scores. Fetching goes through an abstract fetcher, so the overloads
 * for a plain client and for a polite one only wrap their argument and run the same steps.
 */
#include "product/page_audit.hpp"

#include <utility>

#include "analysis/citability.hpp"
#include "analysis/content.hpp"
#include "analysis/document.hpp"
#include "analysis/geo.hpp"
#include "analysis/page_result.hpp"
#include "analysis/tech.hpp"
#include "fetch/guard.hpp"
#include "url/url.hpp"
#include "records/clock.hpp"
#include "records/numeric.hpp"
#include "records/text.hpp"

namespace vx {
namespace {

// One site file at the root of the page's host; nothing when its URL cannot
// be formed or its fetch failed.
std::optional<FetchResult> probe(PageFetcher& fetcher, std::string_view page_url, std::string_view path) {
  // The paths passed in begin with a slash, so they replace the page's whole path: from a page at
  // /a/b, /robots.txt still resolves to the root of the host.
  auto file_url = join_url(page_url, path);
  if (!file_url) return std::nullopt;
  auto r = fetcher.get(*file_url, SITE_FILE_BUDGET_SECS, SITE_FILE_BYTE_CAP);
  // Only a failed fetch gives nothing. An answer of 404 is kept with its status, for the scoring
  // to interpret.
  if (!r.ok()) return std::nullopt;
  return std::move(*r);
}

// What the site answered for one of its files, as the page scores read it.
std::optional<FileProbe> as_probe(const std::optional<FetchResult>& answer) {
  if (!answer) return std::nullopt;
  return FileProbe{answer->status, answer->body, answer->content_type};
}

}  // namespace

std::optional<std::string> join_url(std::string_view base, std::string_view reference) {
  // A site's origin and important pages are stored as typed: test their
  // length before parsing them, as a fetch would.
  if (!check_url_text(base) || !check_url_text(reference)) return std::nullopt;
  // The base must parse on its own before it can serve the reference, which may be relative.
  auto b = url::parse(base);
  if (!b.ok()) return std::nullopt;
  auto joined = url::parse(reference, &*b);
  if (!joined.ok()) return std::nullopt;
  return joined->href();
}

AuditReport build_audit_report(std::string url, TechReport tech, ContentReport content, GeoReport geo,
                               std::vector<PageResult> page_results, std::vector<BrokenLink> broken_links) {
  AuditReport r;
  r.tool = TOOL_NAME;
  r.version = PRODUCT_VERSION;
  r.url = std::move(url);
  r.timestamp = now_rfc3339();
  // Without crawled pages the average is the page's own content score, which also avoids a
  // division by zero. Otherwise scores of 70, 75 and 80 sum to 225 and give 75.
  if (page_results.empty()) {
    r.avg_content_score = content.content_score;
  } else {
    std::int64_t sum = 0;
    for (const auto& p : page_results) sum += p.content_score;
    r.avg_content_score = num::round_i32(static_cast<double>(sum) / static_cast<double>(page_results.size()));
  }
  r.tech = std::move(tech);
  r.content = std::move(content);
  r.geo = std::move(geo);
  // Counted before the vector is moved away two lines below; afterwards its size would no longer
  // be the number of pages.
  r.pages_crawled = page_results.size();
  r.broken_links = std::move(broken_links);
  r.page_results = std::move(page_results);
  return r;
}

Result<AuditReport> audit_url(PageFetcher& fetcher, std::string_view url, std::optional<CrawlResult> crawl) {
  auto fetched = fetcher.get(url, AUDIT_PAGE_BUDGET_SECS, AUDIT_PAGE_CAP);
  if (!fetched.ok()) return fail(std::move(fetched).error());
  FetchResult page = std::move(*fetched);
  // The status is tested before the content type, so a 404 that carries a PDF is reported as an
  // HTTP error.
  if (page.status >= 400) return fail(AuditError::http(page.status));
  if (!is_html_response(page.content_type, page.body)) {
    return fail(AuditError::unsupported_content_type(page.content_type));
  }

  const Document doc = parse_document(page.body);
  ContentReport content = analyze_content(doc);

  // The final address is used, so after a redirect the files come from the host that actually
  // served the page.
  const auto robots = probe(fetcher, page.final_url, "/robots.txt");
  const auto sitemap = probe(fetcher, page.final_url, "/sitemap.xml");
  const auto llms = probe(fetcher, page.final_url, "/llms.txt");

  TechSignals signals;
  // Milliseconds to seconds: 1500 becomes 1.5.
  signals.load_time = static_cast<double>(page.elapsed_ms) / 1000.0;
  signals.robots_txt = as_probe(robots);
  signals.sitemap = as_probe(sitemap);
  TechReport tech = tech_checks(page.final_url, doc, signals);

  SiteProbes probes;
  // One robots.txt fetch serves both scores. It can be moved out only now, after tech_checks has
  // read the signals.
  probes.robots = std::move(signals.robots_txt);
  probes.llms = as_probe(llms);
  GeoReport geo = geo_readiness(page.final_url, doc, std::move(probes));

  std::vector<PageResult> results;
  std::vector<BrokenLink> broken;
  // Without a crawl both lists stay empty. The audited page is not added to the results itself.
  if (crawl) {
    results.reserve(crawl->pages.size());
    for (const auto& p : crawl->pages) results.push_back(build_page_result(p));
    broken = std::move(crawl->broken_links);
  }
  return build_audit_report(std::move(page.final_url), std::move(tech), std::move(content), std::move(geo),
                            std::move(results), std::move(broken));
}

Result<AuditReport> audit_url(const HttpClient& client, std::string_view url, std::optional<CrawlResult> crawl) {
  // The adapter only holds a reference to the client and lives for this one call. Passing it picks
  // the PageFetcher overload, so this does not call itself.
  ClientFetcher f(client);
  return audit_url(f, url, std::move(crawl));
}

Result<AuditReport> audit_url(PoliteFetcher& fetcher, std::string_view url, std::optional<CrawlResult> crawl) {
  PoliteFetcherAdapter f(fetcher);
  return audit_url(f, url, std::move(crawl));
}

Result<CitabilityReport> check_citability_url(PageFetcher& fetcher, std::string_view url) {
  auto fetched = fetcher.get(url, AUDIT_PAGE_BUDGET_SECS, AUDIT_PAGE_CAP);
  if (!fetched.ok()) return fail(std::move(fetched).error());
  if (fetched->status >= 400) return fail(AuditError::http(fetched->status));
  return assess_citability(fetched->final_url, fetched->body);
}

Result<CitabilityReport> check_citability_url(const HttpClient& client, std::string_view url) {
  ClientFetcher f(client);
  return check_citability_url(f, url);
}

}  // namespace vx
