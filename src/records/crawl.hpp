#pragma once
// The result of a site crawl: the HTML pages read, with their links and body,
// and the URLs that failed. Each followed by its JSON form (`map_json`, see
// report.hpp).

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

template <class IO>
void map_json(IO& io, CrawlPage& r) {
  io.record("CrawlPage");
  io.member("url", r.url);
  io.member("status", r.status);
  io.member("load_time_s", r.load_time_s);
  io.member("internal_links", r.internal_links);
  io.member("external_links", r.external_links);
}

struct CrawlResult {
  std::string start;
  std::vector<CrawlPage> pages;
  std::vector<BrokenLink> broken_links;
  bool operator==(const CrawlResult&) const = default;
};

template <class IO>
void map_json(IO& io, CrawlResult& r) {
  io.record("CrawlResult");
  io.member("start", r.start);
  io.member("pages", r.pages);
  io.member("broken_links", r.broken_links);
}

}  // namespace vx
