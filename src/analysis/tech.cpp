/*
 * Scores one audited page against a fixed table of technical checks and holds the tests that table
 * leans on. tech_checks bundles the URL, the document and the signals into a Page, walks
 * TECH_CHECKS in order, hands each row's verdict to the same row's detail function and records
 * both through record_check. The count of passed rows then becomes a percentage. Nothing is
 * fetched here: a site file that got no answer is an absent optional and counts as not found.
 * is_html_response stands apart and takes no part in the score.
 */
#include "analysis/tech.hpp"

#include <cstdio>

#include "analysis/length_bands.hpp"
#include "records/numeric.hpp"
#include "records/text.hpp"

namespace vx {

namespace {

constexpr std::size_t SITEMAP_HEAD_BYTES = 200;
constexpr std::size_t ROBOTS_MIN_CHARS = 10;
constexpr double MAX_LOAD_SECONDS = 3.0;
constexpr double MIN_ALT_SHARE = 0.8;

bool is_https(std::string_view url) { return url.size() >= 8 && url.substr(0, 8) == "https://"; }

std::string two_decimals(double v) {
  // The first call only measures. Its result leaves out the closing NUL, so the buffer gets one
  // byte more and is trimmed afterwards: 1.5 gives "1.50", so n is 4, the buffer 5 bytes and the
  // result 4.
  const int n = std::snprintf(nullptr, 0, "%.2f", v);
  if (n <= 0) return "0.00";
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.2f", v);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string cut(std::string_view s, std::size_t n) { return std::string(truncate_chars(s, n)); }
std::string found(bool passed) { return passed ? "Found" : "Missing"; }

// What one check reads.
struct Page {
  std::string_view url;
  const Document& doc;
  const TechSignals& signals;
};

// One technical check: its key, its rule and its detail text.
struct TechCheck {
  std::string_view key;
  bool (*passes)(const Page&);
  std::string (*detail)(const Page&, bool passed);
};

// The lambdas capture nothing, so they convert to plain function pointers and the table can be
// constexpr. Adding or dropping a row also changes max_score, and with it the weight of the other
// rows.
constexpr TechCheck TECH_CHECKS[] = {
    {"https", [](const Page& p) { return is_https(p.url); },
     [](const Page& p, bool) { return std::string(p.url); }},
    {"title", [](const Page& p) { return TITLE_BAND.contains(text::char_count(p.doc.title)); },
     [](const Page& p, bool) {
       return cut(p.doc.title, TITLE_BAND.max) + " (" + std::to_string(text::char_count(p.doc.title)) + " chars)";
     }},
    {"meta_description",
     [](const Page& p) { return META_DESCRIPTION_BAND.contains(text::char_count(p.doc.meta_description)); },
     [](const Page& p, bool) {
       const std::size_t n = text::char_count(p.doc.meta_description);
       if (n == 0) return std::string("(0 chars)");
       return cut(p.doc.meta_description, 80) + "... (" + std::to_string(n) + " chars)";
     }},
    {"h1", [](const Page& p) { return p.doc.h1.size() == 1; },
     [](const Page& p, bool) {
       // front() on an empty vector is undefined, so a page without an h1 takes an empty text here
       // and reports "count: 0".
       const std::string_view first = p.doc.h1.empty() ? std::string_view{} : std::string_view(p.doc.h1.front());
       return cut(first, 60) + " (count: " + std::to_string(p.doc.h1.size()) + ")";
     }},
    {"canonical", [](const Page& p) { return p.doc.canonical.has_value(); },
     [](const Page& p, bool) { return p.doc.canonical.value_or("Missing"); }},
    {"robots_txt", [](const Page& p) { return robots_file_found(p.signals.robots_txt); },
     [](const Page&, bool passed) { return found(passed); }},
    {"sitemap", [](const Page& p) { return sitemap_found(p.signals.sitemap); },
     [](const Page&, bool passed) { return found(passed); }},
    {"images_alt",
     [](const Page& p) {
       // A page without images passes, and testing that first avoids 0/0. The bound is inclusive:
       // 4 of 5 gives 0.8 and passes, 3 of 4 gives 0.75 and fails.
       return p.doc.images_total == 0 ||
              static_cast<double>(p.doc.images_with_alt) / static_cast<double>(p.doc.images_total) >= MIN_ALT_SHARE;
     },
     [](const Page& p, bool) {
       return std::to_string(p.doc.images_with_alt) + "/" + std::to_string(p.doc.images_total) + " with alt";
     }},
    {"load_time", [](const Page& p) { return p.signals.load_time < MAX_LOAD_SECONDS; },
     [](const Page& p, bool) { return two_decimals(p.signals.load_time) + "s"; }},
    {"og_tags", [](const Page& p) { return p.doc.og_title.has_value(); },
     [](const Page&, bool passed) { return found(passed); }},
    {"structured_data", [](const Page& p) { return !p.doc.json_ld.empty(); },
     [](const Page&, bool passed) { return found(passed); }},
    {"viewport", [](const Page& p) { return p.doc.viewport.has_value(); },
     [](const Page& p, bool) { return p.doc.viewport ? cut(*p.doc.viewport, 60) : std::string("Missing"); }},
};

}  // namespace

std::string_view truncate_chars(std::string_view s, std::size_t n) { return text::cut_chars(s, n); }

void record_check(std::map<std::string, Check>& checks, std::uint8_t& passed, std::string_view name, bool pass,
                  std::string detail) {
  // The counter moves on each call while the map keeps one entry per name, so the two agree only
  // if a name is recorded once.
  if (pass) ++passed;
  checks[std::string(name)] = Check{pass, std::move(detail)};
}

bool sitemap_body_is_xml(std::string_view body) {
  std::string_view head = body;
  if (body.size() > SITEMAP_HEAD_BYTES) {
    const auto next = static_cast<unsigned char>(body[SITEMAP_HEAD_BYTES]);
    // A UTF-8 continuation byte has the form 10xxxxxx: for 0xA9, 0xA9 & 0xC0 is 0x80, so a cut
    // before it would split a character.
    const bool splits_char = (next & 0xC0) == 0x80;
    if (!splits_char) head = body.substr(0, SITEMAP_HEAD_BYTES);
  }
  return text::ascii_lower(head).find("xml") != std::string::npos;
}

bool robots_file_found(const std::optional<FileProbe>& answer) {
  return answer && answer->status == 200 && text::char_count(answer->body) > ROBOTS_MIN_CHARS;
}

bool sitemap_found(const std::optional<FileProbe>& answer) {
  return answer && answer->status == 200 && sitemap_body_is_xml(answer->body);
}

TechReport tech_checks(std::string_view url, const Document& doc, const TechSignals& signals) {
  TechReport r;
  std::uint8_t passed = 0;
  const Page page{url, doc, signals};
  for (const TechCheck& check : TECH_CHECKS) {
    const bool pass = check.passes(page);
    record_check(r.checks, passed, check.key, pass, check.detail(page, pass));
  }
  r.method = TECH_METHOD;
  r.url = std::string(url);
  r.passed = passed;
  r.max_score = static_cast<std::uint8_t>(std::size(TECH_CHECKS));
  // Nine passed rows of twelve give 9 / 12 * 100 = 75.
  r.score = num::round_i32(static_cast<double>(passed) / static_cast<double>(r.max_score) * 100.0);
  r.load_time = num::round_hundredths(signals.load_time);
  return r;
}

bool is_html_response(std::string_view content_type, std::string_view body) {
  const std::string ct = text::ascii_lower(content_type);
  if (ct.find("text/html") != std::string::npos || ct.find("application/xhtml+xml") != std::string::npos) {
    return true;
  }
  // Reached when the content type does not name HTML, an empty one included. After trimming and
  // lowering, 16 bytes are enough, as the longer prefix, "<!doctype html", has 14.
  const std::string head = text::to_valid_utf8(body.substr(0, 512));
  const std::string sniff = text::ascii_lower(text::trim(head).substr(0, 16));
  return sniff.rfind("<!doctype html", 0) == 0 || sniff.rfind("<html", 0) == 0;
}

}  // namespace vx
