#pragma once
// The twelve technical checks of one audited page ("zephrine-tech-12"), and
// the test of whether a fetched answer is an HTML page.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/document.hpp"
#include "analysis/site_probes.hpp"
#include "records/report.hpp"

namespace vx {

// What the page's own HTML cannot tell, gathered by the caller.
struct TechSignals {
  double load_time = 0.0;               // seconds the page fetch took
  std::optional<FileProbe> robots_txt;  // the site's answer for "/robots.txt"; absent when none came
  std::optional<FileProbe> sitemap;     // the same for "/sitemap.xml"
  bool operator==(const TechSignals&) const = default;
};

// Whether the answer is the site's robots file: status 200 and a body of
// more than 10 characters.
bool robots_file_found(const std::optional<FileProbe>& answer);
// Whether the answer is the site's sitemap: status 200 and a body whose head
// names XML (see sitemap_body_is_xml).
bool sitemap_found(const std::optional<FileProbe>& answer);
// Whether "xml", in any case of ASCII letters, stands in the first 200 bytes
// of the body (the whole body when the 200th byte falls inside a character).
bool sitemap_body_is_xml(std::string_view body);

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
