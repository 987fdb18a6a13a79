#include "analysis/citability.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>

#include <re2/re2.h>

#include "records/json_value.hpp"
#include "records/numeric.hpp"
#include "records/text.hpp"

namespace vx {
namespace {

// Unicode White_Space, spelled out (RE2's \s is ASCII only).
#define VX_WS "[\\t\\n\\x0B\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]"

constexpr std::array<const char*, 7> PATTERN_TEXTS = {
    "\"@type\"" VX_WS "*:" VX_WS "*\"Article\"",
    "\"@type\"" VX_WS "*:" VX_WS "*\"BlogPosting\"",
    "\"@type\"" VX_WS "*:" VX_WS "*\"Person\"",
    "(?i)TL;?DR|À retenir|[AÀ] retenir|En r[eé]sum[eé]",
    "(?i)FAQ|Questions fr[eé]quentes",
    "(?i)Sources et (liens|lectures|limites|guides)|Sources</h2>|>Sources<|R[eé]f[eé]rences|"
    "data-quelvian-sources|data-quelvian-end-kit",
    "(?i)14" VX_WS "*580|pass 0%" VX_WS "*WR|gagnent" VX_WS "*2" VX_WS "*[×x]" VX_WS
    "*plus|gagne" VX_WS "*2" VX_WS "*[×x]" VX_WS "*plus" VX_WS "*qu",
};

#undef VX_WS

struct CitabilityPatterns {
  std::array<std::unique_ptr<RE2>, 7> re;
};

// Compiled once, on first use; read-only afterwards.
const CitabilityPatterns& citability_patterns() {
  static const CitabilityPatterns CITABILITY_PATTERNS = [] {
    CitabilityPatterns p;
    RE2::Options opt;
    opt.set_log_errors(false);
    opt.set_never_capture(true);
    for (std::size_t i = 0; i < PATTERN_TEXTS.size(); ++i) {
      p.re[i] = std::make_unique<RE2>(PATTERN_TEXTS[i], opt);
    }
    return p;
  }();
  return CITABILITY_PATTERNS;
}

bool matches(std::size_t index, std::string_view html) {
  const RE2& re = *citability_patterns().re[index];
  return RE2::PartialMatch(re2::StringPiece(html), re);
}

bool contains(std::string_view html, std::string_view needle) {
  return html.find(needle) != std::string_view::npos;
}

// A flag as written in the worst list: between single quotes, or double
// quotes when it holds a single quote and no double quote.
void append_quoted_flag(std::string& out, std::string_view flag) {
  const bool has_single = contains(flag, "'");
  const bool has_double = contains(flag, "\"");
  if (has_single && !has_double) {
    out += '"';
    out += flag;
    out += '"';
    return;
  }
  out += '\'';
  for (char c : flag) {
    if (c == '\'') out += '\\';
    out += c;
  }
  out += '\'';
}

std::string format_average(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// The last component of a path, as the label of a file's report; empty when
// the path ends in ".." or names a root.
std::string file_label(const std::filesystem::path& path) {
  const std::string& whole = path.native();
  std::string_view last;
  std::size_t pos = 0;
  bool found = false;
  while (pos <= whole.size()) {
    std::size_t next = whole.find('/', pos);
    if (next == std::string::npos) next = whole.size();
    std::string_view piece(whole.data() + pos, next - pos);
    if (!piece.empty() && piece != ".") {
      last = piece;
      found = true;
    } else if (piece == "." && pos == 0) {
      last = piece;
      found = true;
    }
    pos = next + 1;
  }
  if (!found || last == ".." || last == ".") return text::to_valid_utf8(whole);
  return text::to_valid_utf8(last);
}

}  // namespace

CitabilityReport assess_citability(std::string_view label, std::string_view html) {
  CitabilityReport r;
  r.file = std::string(label);

  const bool canonical = contains(html, "rel=\"canonical\"");
  const bool article_schema = matches(0, html) || matches(1, html);
  const bool dates = contains(html, "datePublished") && contains(html, "dateModified");
  const bool author = contains(html, "rel=\"author\"") || contains(html, "author-byline") || matches(2, html);
  const bool breadcrumb = contains(html, "BreadcrumbList");
  const bool tldr = matches(3, html);
  const bool faq_visible = matches(4, html);
  const bool faq_schema = contains(html, "FAQPage");
  const bool faq_aligned = !faq_visible || faq_schema;
  const bool sources = matches(5, html);
  const bool lag = matches(6, html);
  const bool image = contains(html, "og:image") && !lag;

  auto check = [&r](bool pass, std::initializer_list<const char*> flags) {
    if (pass) {
      ++r.score;
    } else {
      for (const char* f : flags) r.flags.emplace_back(f);
    }
  };
  check(canonical, {"canonical"});
  check(article_schema, {"Article/BlogPosting schema"});
  check(dates, {"datePublished+dateModified"});
  check(author, {"author signal"});
  check(breadcrumb, {"BreadcrumbList"});
  check(tldr, {"TL;DR / À retenir"});
  check(faq_visible, {"FAQ visible"});
  check(faq_aligned, {"FAQPage aligned or N/A", "FAQ visible sans FAQPage"});
  check(sources, {"Sources section"});
  check(image, {"og:image + no schema-lag residue"});

  r.max = 10;
  r.ready = r.score >= 8;
  r.lag = lag;
  r.has_sources = sources;
  r.has_tldr = tldr;
  r.has_article_schema = article_schema;
  r.has_faq_schema = faq_schema;
  r.has_faq_visible = faq_visible;
  return r;
}

Result<CitabilityReport> citability_of_file(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return fail(AuditError(IoError::from_errno(errno)));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> guard(f, &std::fclose);
  std::string bytes;
  char buf[65536];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    bytes.append(buf, n);
    if (n < sizeof buf) {
      if (std::ferror(f)) {
        const int code = errno != 0 ? errno : EIO;
        return fail(AuditError(IoError::from_errno(code)));
      }
      break;
    }
  }
  const std::string label = file_label(path);
  if (text::is_valid_utf8(bytes)) return assess_citability(label, bytes);
  return assess_citability(label, text::to_valid_utf8(bytes));
}

double citability_average(const std::vector<CitabilityReport>& reports) {
  if (reports.empty()) return 0.0;
  double sum = 0.0;
  for (const auto& r : reports) sum += static_cast<double>(r.score);
  const double mean = sum / static_cast<double>(reports.size());
  return num::round_ties_even(mean * 100.0) / 100.0;
}

CitabilityBatch summarize_citability(std::vector<CitabilityReport> reports) {
  CitabilityBatch batch;
  CitabilitySummary& s = batch.summary;
  s.blogs = reports.size();
  s.avg_score = citability_average(reports);
  for (const auto& r : reports) {
    if (r.ready) ++s.ready_ge_8;
    if (!r.has_sources) ++s.missing_sources;
    if (!r.has_tldr) ++s.missing_tldr;
    if (!r.has_article_schema) ++s.missing_article_schema;
    if (r.has_faq_visible && !r.has_faq_schema) ++s.faq_visible_no_schema;
    if (r.lag) ++s.schema_lag_residue;
  }
  batch.articles = std::move(reports);
  return batch;
}

std::string print_citability_report(const CitabilityBatch& batch, std::uint32_t threshold,
                                    bool fail_list) {
  const CitabilitySummary& s = batch.summary;
  std::string out = "=== Citabilité / étayage blog ===\n";
  auto line = [&out](std::string_view key, const std::string& value) {
    out += "  ";
    out += key;
    out += ": ";
    out += value;
    out += '\n';
  };
  line("blogs", std::to_string(s.blogs));
  line("avg_score", format_average(s.avg_score));
  line("ready_ge_8", std::to_string(s.ready_ge_8));
  line("missing_sources", std::to_string(s.missing_sources));
  line("missing_tldr", std::to_string(s.missing_tldr));
  line("missing_article_schema", std::to_string(s.missing_article_schema));
  line("faq_visible_no_schema", std::to_string(s.faq_visible_no_schema));
  line("schema_lag_residue", std::to_string(s.schema_lag_residue));

  out += "\nPires scores (<";
  out += std::to_string(threshold);
  out += "):\n";

  std::vector<const CitabilityReport*> worst;
  for (const auto& r : batch.articles) {
    if (r.score < threshold) worst.push_back(&r);
  }
  std::stable_sort(worst.begin(), worst.end(),
                   [](const CitabilityReport* a, const CitabilityReport* b) { return a->score < b->score; });

  constexpr std::size_t SHOWN = 25;
  for (std::size_t i = 0; i < worst.size() && i < SHOWN; ++i) {
    const CitabilityReport& r = *worst[i];
    out += "  ";
    out += std::to_string(r.score);
    out += "/10  ";
    out += r.file;
    out += "  flags=[";
    for (std::size_t k = 0; k < r.flags.size() && k < 4; ++k) {
      if (k > 0) out += ", ";
      append_quoted_flag(out, r.flags[k]);
    }
    out += "]\n";
  }
  if (worst.size() > SHOWN) {
    out += "  … +";
    out += std::to_string(worst.size() - SHOWN);
    out += '\n';
  }
  if (fail_list) {
    out += "\n# fail list\n";
    for (const CitabilityReport* r : worst) {
      out += r->file;
      out += '\n';
    }
  }
  return out;
}

nlohmann::json citability_json(CitabilityReport report) { return json::to_value(report); }

}  // namespace vx
