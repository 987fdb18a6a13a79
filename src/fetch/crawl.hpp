#pragma once
// The breadth-first crawl of one site: pages on the start URL's host only,
// one at a time, with a pause between pages.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "fetch/http_client.hpp"
#include "records/crawl.hpp"
#include "records/result.hpp"

namespace vx {

inline constexpr std::uint64_t CRAWL_PAGE_BUDGET_SECS = 10;

// The crawl key of a URL text: without fragment and query, and without
// trailing slashes while at least three slashes remain.
std::string normalize_url(std::string_view url);

// Errors come only from the start checks; once pages are fetched, every
// failure becomes a broken link.
Result<CrawlResult> crawl_site(const HttpClient& http, std::string_view start, std::size_t max_pages,
                               std::chrono::milliseconds delay);

}  // namespace vx
