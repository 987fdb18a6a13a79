#include "analysis/tech.hpp"

#include <cstdio>

#include "records/numeric.hpp"
#include "records/text.hpp"

namespace vx {

namespace {

bool is_https(std::string_view url) { return url.size() >= 8 && url.substr(0, 8) == "https://"; }

std::string two_decimals(double v) {
  const int n = std::snprintf(nullptr, 0, "%.2f", v);
  if (n <= 0) return "0.00";
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.2f", v);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

std::string_view truncate_chars(std::string_view s, std::size_t n) { return text::cut_chars(s, n); }

void record_check(std::map<std::string, Check>& checks, std::uint8_t& passed, std::string_view name, bool pass,
                  std::string detail) {
  if (pass) ++passed;
  checks[std::string(name)] = Check{pass, std::move(detail)};
}

TechReport tech_checks(std::string_view url, const Document& doc, const TechSignals& signals) {
  TechReport r;
  std::uint8_t passed = 0;
  auto& checks = r.checks;

  record_check(checks, passed, "https", is_https(url), std::string(url));

  const std::size_t title_len = text::char_count(doc.title);
  record_check(checks, passed, "title", title_len >= 30 && title_len <= 60,
               std::string(truncate_chars(doc.title, 60)) + " (" + std::to_string(title_len) + " chars)");

  const std::size_t meta_len = text::char_count(doc.meta_description);
  record_check(checks, passed, "meta_description", meta_len >= 120 && meta_len <= 160,
               meta_len == 0 ? std::string("(0 chars)")
                             : std::string(truncate_chars(doc.meta_description, 80)) + "... (" +
                                   std::to_string(meta_len) + " chars)");

  const std::string_view first_h1 = doc.h1.empty() ? std::string_view{} : std::string_view(doc.h1.front());
  record_check(checks, passed, "h1", doc.h1.size() == 1,
               std::string(truncate_chars(first_h1, 60)) + " (count: " + std::to_string(doc.h1.size()) + ")");

  record_check(checks, passed, "canonical", doc.canonical.has_value(), doc.canonical.value_or("Missing"));

  const bool robots = signals.robots_txt.value_or(false);
  record_check(checks, passed, "robots_txt", robots, robots ? "Found" : "Missing");
  const bool sitemap = signals.sitemap.value_or(false);
  record_check(checks, passed, "sitemap", sitemap, sitemap ? "Found" : "Missing");

  const bool alt_ok = doc.images_total == 0 ||
                      static_cast<double>(doc.images_with_alt) / static_cast<double>(doc.images_total) >= 0.8;
  record_check(checks, passed, "images_alt", alt_ok,
               std::to_string(doc.images_with_alt) + "/" + std::to_string(doc.images_total) + " with alt");

  record_check(checks, passed, "load_time", signals.load_time < 3.0, two_decimals(signals.load_time) + "s");

  const bool og = doc.og_title.has_value();
  record_check(checks, passed, "og_tags", og, og ? "Found" : "Missing");
  const bool ld = !doc.json_ld.empty();
  record_check(checks, passed, "structured_data", ld, ld ? "Found" : "Missing");
  record_check(checks, passed, "viewport", doc.viewport.has_value(),
               doc.viewport ? std::string(truncate_chars(*doc.viewport, 60)) : std::string("Missing"));

  r.method = TECH_METHOD;
  r.url = std::string(url);
  r.passed = passed;
  r.max_score = 12;
  r.score = num::round_i32(static_cast<double>(passed) / 12.0 * 100.0);
  r.load_time = num::round_hundredths(signals.load_time);
  return r;
}

bool is_html_response(std::string_view content_type, std::string_view body) {
  const std::string ct = text::ascii_lower(content_type);
  if (ct.find("text/html") != std::string::npos || ct.find("application/xhtml+xml") != std::string::npos) {
    return true;
  }
  const std::string head = text::to_valid_utf8(body.substr(0, 512));
  const std::string sniff = text::ascii_lower(text::trim(head).substr(0, 16));
  return sniff.rfind("<!doctype html", 0) == 0 || sniff.rfind("<html", 0) == 0;
}

}  // namespace vx
