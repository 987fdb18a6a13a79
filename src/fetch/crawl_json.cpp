#include "fetch/crawl_json.hpp"

namespace vx {

namespace json {

void write_crawl_page(Writer& w, const CrawlPage& p) {
  w.begin_object();
  write_string_field(w, "url", p.url);
  write_u64_field(w, "status", p.status);
  write_f64_field(w, "load_time_s", p.load_time_s);
  write_string_array_field(w, "internal_links", p.internal_links);
  write_string_array_field(w, "external_links", p.external_links);
  w.end_object();
}

}  // namespace json

Result<std::string> write_crawl_json(const CrawlResult& r) {
  json::Writer w(true);
  w.begin_object();
  json::write_string_field(w, "start", r.start);
  w.key("pages");
  w.begin_array();
  for (const auto& p : r.pages) json::write_crawl_page(w, p);
  w.end_array();
  json::write_broken_links_field(w, r.broken_links);
  w.end_object();
  return w.take();
}

}  // namespace vx
