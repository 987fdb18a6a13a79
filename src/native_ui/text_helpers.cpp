/*
 * Pure functions that re-case or shorten text for display and map scores, statuses and kinds to
 * gauge segments and tones. They share no state. mission_excerpt works on views into its argument
 * and copies text only in join.
 */
#include "native_ui/text_helpers.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

#include "records/text.hpp"

namespace vx::native_ui {

std::string upper_case(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toUpper(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

namespace {

// Lines at each line feed, a carriage return just before it removed; a final
// line feed starts no empty last line.
std::vector<std::string_view> split_lines(std::string_view s) {
  // The views point into the buffer behind `s` and are valid only while it lives.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t lf = s.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(s.substr(start));
      break;
    }
    std::string_view line = s.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = lf + 1;
  }
  return lines;
}

std::string join(const std::vector<std::string_view>& lines, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < std::min(n, lines.size()); ++i) {
    if (i > 0) out += '\n';
    out.append(lines[i]);
  }
  return out;
}

}  // namespace

std::string cut_middle(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  static constexpr std::string_view ELLIPSIS = "\u2026";
  // The ellipsis takes three bytes first, then two thirds of the rest go to the start: a limit of
  // 30 leaves 27, split 18 and 9. A limit of 3 or less leaves the ellipsis alone.
  const std::size_t budget = max_bytes > ELLIPSIS.size() ? max_bytes - ELLIPSIS.size() : 0;
  std::size_t head = budget * 2 / 3;
  while (head > 0 && text::is_utf8_continuation(text[head])) --head;
  // The start moves back and the end moves forward off continuation bytes, so both adjustments
  // shorten the result and the limit still holds.
  std::size_t tail = text.size() - (budget - budget * 2 / 3);
  while (tail < text.size() && text::is_utf8_continuation(text[tail])) ++tail;
  std::string out(text.substr(0, head));
  out += ELLIPSIS;
  out += text.substr(tail);
  return out;
}

std::string mission_excerpt(std::string_view body_md) {
  const std::vector<std::string_view> lines = split_lines(body_md);
  std::vector<std::string_view> taken;
  bool taking = false;
  for (std::string_view line : lines) {
    if (line.starts_with("## Constat")) {
      taking = true;
      continue;
    }
    if (!taking) continue;
    // Deeper headings such as "### " do not match here: they are dropped below as lines starting
    // with '#', while the text under them is kept.
    if (line.starts_with("## ")) break;
    const std::string_view t = text::trim(line);
    if (t.empty() || t.front() == '#') continue;
    taken.push_back(t);
  }
  // A section that is missing or has no usable line falls back to the opening lines, untrimmed.
  if (!taken.empty()) return join(taken, 6);
  return join(lines, 4);
}

int gauge_segments(std::int32_t score) {
  const double fraction = std::clamp(static_cast<double>(score) / 100.0, 0.0, 1.0);
  // Truncation leaves the lowest scores without a segment: 2 gives 0.96, so 0, while 3 gives 1.44,
  // so 1.
  return static_cast<int>(fraction * 48.0);
}

Tone score_tone(std::int32_t score) {
  if (score < 60) return Tone::Bad;
  if (score < 80) return Tone::Warn;
  return Tone::Good;
}

Tone mission_status_tone(std::string_view s) {
  if (s == "verified") return Tone::Good;
  if (s == "open") return Tone::Warn;
  return Tone::Bad;
}

Tone situation_tone(std::string_view kind) {
  if (kind == "consistency" || kind == "sitechanged") return Tone::Warn;
  if (kind == "ok") return Tone::Good;
  return Tone::Violet;
}

}  // namespace vx::native_ui
