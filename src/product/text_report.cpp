/*
 * Formats an audit report as plain French text, appending each section to one string in reading
 * order: banner, scores, technical checks, content issues, GEO findings, broken links and a
 * closing remark. The helpers append to that same string and align columns by characters rather
 * than bytes. Optional sections test their data first, so an empty one leaves neither a heading
 * nor a blank line.
 */
#include "product/text_report.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

#include "records/text.hpp"

namespace vx {
namespace {

// Full width of the box, both borders included: the top and bottom rows are 1 + 62 + 1 characters.
constexpr std::size_t BANNER_WIDTH = 64;
constexpr std::size_t LABEL_WIDTH = 11;
constexpr std::size_t CHECK_NAME_WIDTH = 18;
// Caps the links listed; the crawl line, when printed, still gives the full number.
constexpr std::size_t BROKEN_LINK_SAMPLE = 15;

// Appends `s` followed by blanks up to `width` characters (a longer text is
// kept whole).
void pad_right(std::string& out, std::string_view s, std::size_t width) {
  out += s;
  // Counted in characters because accents and box-drawing signs take several bytes in UTF-8; a
  // byte count would add too few blanks.
  const std::size_t n = text::char_count(s);
  if (n < width) out.append(width - n, ' ');
}

// The number right-aligned in a field of three characters.
void pad_number3(std::string& out, long long v) {
  // 7 becomes two blanks and "7", 100 fills the field, and a longer number is kept whole.
  const std::string s = std::to_string(v);
  if (s.size() < 3) out.append(3 - s.size(), ' ');
  out += s;
}

void label(std::string& out, std::string_view name) { pad_right(out, name, LABEL_WIDTH); }

void repeat(std::string& out, std::string_view piece, std::size_t times) {
  for (std::size_t i = 0; i < times; ++i) out += piece;
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string s;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes before each item but the first, so one item has none and an empty list
    // gives an empty string.
    if (i) s += sep;
    s += items[i];
  }
  return s;
}

}  // namespace

std::string render_text_report(const AuditReport& r) {
  std::string out;
  out.reserve(2048);

  // Banner.
  out += "\u2554";
  repeat(out, "\u2550", BANNER_WIDTH - 2);
  out += "\u2557\n";
  {
    // The left border is part of the padded text: 63 characters with its blanks, then the right
    // border makes 64. Changing the title needs no other adjustment while it fits.
    std::string line = "\u2551  VANTORIX  \u00b7  kx-zephrine";
    pad_right(out, line, BANNER_WIDTH - 1);
    out += "\u2551\n";
  }
  out += "\u255a";
  repeat(out, "\u2550", BANNER_WIDTH - 2);
  out += "\u255d\n";
  out += '\n';

  label(out, "URL");
  out += r.url;
  out += '\n';
  label(out, "Quand");
  out += r.timestamp;
  out += "\n\n";

  label(out, "Tech 12");
  pad_number3(out, r.tech.score);
  out += " / 100   (" + std::to_string(r.tech.passed) + "/" + std::to_string(r.tech.max_score) +
         " checks)   " + r.tech.method + "\n";

  label(out, "Contenu");
  pad_number3(out, r.content.content_score);
  out += " / 100   " + std::to_string(r.content.word_count) + " mots   " + r.content.method + "\n";

  label(out, "GEO");
  pad_number3(out, r.geo.score);
  out += " / 100   " + std::to_string(r.geo.visible_words) + " mots visibles   " + r.geo.method + "\n";

  // Zero crawled pages means there is no crawl to report, so its figures are left out rather than
  // shown as zeros.
  if (r.pages_crawled != 0) {
    label(out, "Crawl");
    out += std::to_string(r.pages_crawled) + " pages   " + std::to_string(r.broken_links.size()) +
           " liens cass\u00e9s   contenu moyen " + std::to_string(r.avg_content_score) + "\n";
  }

  out += "\nChecks techniques\n";
  for (const auto& [name, check] : r.tech.checks) {
    out += "  [";
    out += check.pass ? "OK" : "\u2014";
    out += "] ";
    pad_right(out, name, CHECK_NAME_WIDTH);
    // Added outside the padding so that a name of 18 characters or more still stands apart from
    // its detail.
    out += ' ';
    out += check.detail;
    out += '\n';
  }

  if (!r.content.issues.empty()) {
    out += "\nContenu \u2014 points \u00e0 relire\n";
    for (const auto& issue : r.content.issues) out += "  \u2022 " + issue + "\n";
  }

  if (!r.geo.ai_bots_blocked.empty()) {
    out += "\nRobots IA bloqu\u00e9s : " + join(r.geo.ai_bots_blocked, ", ") + "\n";
  }
  if (r.geo.has_llms_txt) out += "llms.txt : pr\u00e9sent (optionnel)\n";
  if (!r.geo.relevant_schema_types.empty()) {
    out += "Sch\u00e9mas  : " + join(r.geo.relevant_schema_types, ", ") + "\n";
  }
  for (const auto& note : r.geo.notes) out += "  \u00b7 " + note + "\n";

  if (!r.broken_links.empty()) {
    out += "\nLiens cass\u00e9s (\u00e9chantillon)\n";
    std::size_t n = 0;
    for (const auto& link : r.broken_links) {
      // The counter is compared before it grows: links 1 to 15 are printed and the sixteenth ends
      // the loop.
      if (n++ == BROKEN_LINK_SAMPLE) break;
      out += "  " + link.source_url + " \u2192 " + link.broken_url + " (" + std::to_string(link.status_code) +
             ")\n";
    }
  }

  out += "\nCes scores mesurent des fondations observables.\n";
  out += "Ils ne mesurent ni le trafic Google, ni les citations ChatGPT.\n";
  return out;
}

}  // namespace vx
