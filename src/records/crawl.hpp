#pragma once
// The result of a site crawl: the HTML pages read, with their links and body,
// and the URLs that failed.

#include <cstdint>
#include <string>
#include <vector>

#include "records/report.hpp"

namespace vx {

// One HTML page read by the crawl. `body` is kept for the per-page result and
// is never written to JSON.
struct CrawlPage {
  std::string url;  // final URL after redirects
  std::uint16_t status = 0;
  double load_time_s = 0.0;  // seconds, not rounded
  std::vector<std::string> internal_links;  // crawl keys, ascending byte order, unique
  std::vector<std::string> external_links;  // crawl keys, ascending byte order, unique
  std::string body;
  bool operator==(const CrawlPage&) const = default;
};

struct CrawlResult {
  std::string start;
  std::vector<CrawlPage> pages;
  std::vector<BrokenLink> broken_links;
  bool operator==(const CrawlResult&) const = default;
};

}  // namespace vx
