#pragma once
// The twelve technical checks of one audited page ("zephrine-tech-12"), and
// the test of whether a fetched answer is an HTML page.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/document.hpp"
#include "records/report.hpp"

namespace vx {

// What the page's own HTML cannot tell, gathered by the caller.
struct TechSignals {
  double load_time = 0.0;            // seconds the page fetch took
  std::optional<bool> robots_txt;    // found / answered without one / unknown
  std::optional<bool> sitemap;       // the same for the sitemap
  bool operator==(const TechSignals&) const = default;
};

// Runs the twelve checks on the page at `url` (its final URL). Never fails.
TechReport tech_checks(std::string_view url, const Document& doc, const TechSignals& signals);

// Whether a fetched answer is an HTML page: its content type names HTML, or
// else the first 512 bytes of its body begin like an HTML document.
bool is_html_response(std::string_view content_type, std::string_view body);

// Stores Check{pass, detail} under `name` and counts it when it passed.
void record_check(std::map<std::string, Check>& checks, std::uint8_t& passed, std::string_view name, bool pass,
                  std::string detail);

// The text itself when it has at most `n` characters, else its first `n`.
std::string_view truncate_chars(std::string_view s, std::size_t n);

}  // namespace vx
