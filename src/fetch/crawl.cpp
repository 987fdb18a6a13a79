/*
 * Walks one site breadth first and records the HTML pages it reads with a status below 400, their
 * links split by host, and the links that failed. Keys from normalize_url drive both the queue and
 * the visited set, so links that differ only in query or fragment count as one page. crawl_site
 * checks the start once, then each key goes through fetch_page, parse_document and collect_links,
 * whose internal links feed the queue again.
 */
#include "fetch/crawl.hpp"

#include <algorithm>
#include <deque>
#include <thread>
#include <unordered_set>

#include "analysis/document.hpp"
#include "analysis/tech.hpp"
#include "fetch/fetch.hpp"
#include "fetch/guard.hpp"
#include "fetch/resolve.hpp"
#include "url/url.hpp"
#include "records/text.hpp"

namespace vx {

std::string normalize_url(std::string_view u) {
  if (const auto hash = u.find('#'); hash != std::string_view::npos) u = u.substr(0, hash);
  if (const auto q = u.find('?'); q != std::string_view::npos) u = u.substr(0, q);
  auto slashes = static_cast<std::size_t>(std::count(u.begin(), u.end(), '/'));
  while (!u.empty() && u.back() == '/' && slashes >= 3) {
    u.remove_suffix(1);
    --slashes;
  }
  return std::string(u);
}

namespace {

struct PageLinks {
  std::vector<std::string> internal;
  std::vector<std::string> external;
};

void sort_unique(std::vector<std::string>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Relative links are resolved against the URL reached after redirects, not the one that was asked
// for. start_host must already be lower case.
PageLinks collect_links(const Document& doc, const std::string& final_url, const std::string& start_host) {
  PageLinks out;
  auto base = url::parse(final_url);
  const url::Url* base_ptr = base ? &base.value() : nullptr;
  for (const auto& raw : doc.links) {
    const std::string_view href = text::trim(raw);
    // These prefixes are case-sensitive; a "MAILTO:" link gets past them but is dropped by the
    // parse or the scheme test below.
    if (href.empty() || href.starts_with("#") || href.starts_with("mailto:") || href.starts_with("tel:") ||
        href.starts_with("javascript:")) {
      continue;
    }
    auto resolved = url::parse(href, base_ptr);
    if (!resolved) continue;
    if (resolved->scheme != "http" && resolved->scheme != "https") continue;
    std::string key = normalize_url(resolved->href());
    // Only the host is compared, so the same host on another port or scheme is still internal.
    if (text::ascii_lower(resolved->host) == start_host) {
      out.internal.push_back(std::move(key));
    } else {
      out.external.push_back(std::move(key));
    }
  }
  sort_unique(out.internal);
  sort_unique(out.external);
  return out;
}

}  // namespace

Result<CrawlResult> crawl_site(const HttpClient& http, std::string_view start_text, std::size_t max_pages,
                               std::chrono::milliseconds delay) {
  // The start text's length is tested before it is parsed, as every typed URL's is.
  auto parsed = normalize_target_url(start_text);
  if (!parsed) return fail(std::move(parsed).error());
  const url::Url start_url = std::move(parsed).value();

  CrawlResult result;
  result.start = start_url.href();

  // The crawl's own policy: the same values as the client's.
  const GuardPolicy policy = clone_guard_policy(http.policy);
  if (auto ok = check_url(policy, start_url); !ok) return fail(std::move(ok).error());
  IpAddr literal;
  // A name is resolved here only to report a refused or unknown host as an error of the crawl; the
  // addresses are dropped, since fetches resolve again. A literal address was already judged by
  // check_url.
  if (!url_host_ip(start_url, literal)) {
    const std::uint16_t port = start_url.port_or_known_default().value_or(443);
    auto resolved = resolve_guarded(policy, start_url.host, port);
    if (!resolved) return fail(std::move(resolved).error());
  }
  const std::string start_host = text::ascii_lower(start_url.host);

  std::unordered_set<std::string> visited;
  // Holds exactly the keys waiting in the queue, so that a link is not queued twice.
  std::unordered_set<std::string> queued;
  std::deque<std::string> queue;
  {
    std::string first = normalize_url(result.start);
    queued.insert(first);
    queue.push_back(std::move(first));
  }

  while (!queue.empty()) {
    std::string key = std::move(queue.front());
    queue.pop_front();
    queued.erase(key);
    // Counts every key tried, including failed and non-HTML ones, so fewer pages than max_pages
    // may be returned.
    if (visited.size() >= max_pages) break;
    if (!visited.insert(key).second) continue;

    auto fetched = fetch_page(http, key, CRAWL_PAGE_BUDGET_SECS, PAGE_CAP);
    if (!fetched) {
      // Status 0 marks a fetch that gave no result at all, as opposed to an HTTP status of 400 or
      // more.
      result.broken_links.push_back(BrokenLink{result.start, key, 0});
    } else {
      FetchResult& page = fetched.value();
      if (page.status >= 400) {
        result.broken_links.push_back(BrokenLink{result.start, key, page.status});
        continue;
      }
      if (!is_html_response(page.content_type, page.body)) continue;
      const Document doc = parse_document(page.body);
      PageLinks links = collect_links(doc, page.final_url, start_host);
      for (const auto& link : links.internal) {
        if (visited.count(link) || queued.count(link)) continue;
        queued.insert(link);
        queue.push_back(link);
      }
      CrawlPage out;
      // The moves come last because collect_links needed final_url and the queue loop needed
      // links.internal.
      out.url = std::move(page.final_url);
      out.status = page.status;
      out.load_time_s = static_cast<double>(page.elapsed_ms) / 1000.0;
      out.internal_links = std::move(links.internal);
      out.external_links = std::move(links.external);
      out.body = std::move(page.body);
      result.pages.push_back(std::move(out));
    }
    if (delay.count() > 0 && !queue.empty()) std::this_thread::sleep_for(delay);
  }
  return result;
}

}  // namespace vx
