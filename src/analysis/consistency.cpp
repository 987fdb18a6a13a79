/*
 * Scans a page's text for version numbers and a fixed price, turns them into claims, then compares
 * claims across pages. Each version match is judged by the text around it: a known product name
 * there gives the claim its key, and words about visibility give the second half of its value.
 * Matches with no product name nearby yield nothing. The value is written as "version:visibility",
 * and the contradiction search relies on that colon to get the version back.
 */
#include "analysis/consistency.hpp"

#include <algorithm>
#include <map>
#include <string>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "records/text.hpp"

namespace vx {
namespace {

// Counts the matches looked at, including those that give no claim, so one text yields at most 41
// version claims plus the price.
constexpr std::size_t MAX_EXAMINED_MATCHES = 41;
// Taken on each side of the match, then widened to whole characters.
constexpr std::size_t WINDOW_BYTES = 80;
constexpr std::size_t EXCERPT_CHARS = 180;

struct VersionSource {
  const char* needle;
  const char* key;
};
// Order matters: when a window names several products, the first row found wins, not the name
// nearest the version. Needles must be lower case because they are searched in lower-cased text.
constexpr VersionSource VERSION_SOURCES[] = {
    {"korvalin", "korvalin.version"},
    {"dunmere", "dunmere.version"},
    {"vantorix", "vantorix.version"},
};

// Digits of other scripts count too, through their Unicode category.
bool is_digit(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER;
}

// A word character: letters (Alphabetic), marks, decimal digits, connector
// punctuation and the joiners.
bool is_word(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_';
  }
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL)) return true;
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Whether the character ending right before `pos` is a word character.
bool word_before(std::string_view s, std::size_t pos) {
  // The start of the text counts as a non-word character, so a version may open it. Otherwise the
  // loop steps back over at most three continuation bytes, the most a UTF-8 character can have.
  if (pos == 0) return false;
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && is_continuation(static_cast<unsigned char>(s[start]))) --start;
  std::size_t i = start;
  const char32_t cp = text::decode_utf8(s, i);
  if (i != pos) return false;  // not one well-formed character: a replacement character
  return is_word(cp);
}

bool word_at(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return false;
  return is_word(text::decode_utf8(s, pos));
}

// Consumes a run of decimal digits at `pos`; false when there is none.
bool digit_run(std::string_view s, std::size_t& pos) {
  // Taking the longest run loses no match: what must follow is a dot or a word boundary, and
  // neither can hold in the middle of a run of digits.
  std::size_t p = pos;
  bool any = false;
  while (p < s.size()) {
    std::size_t next = p;
    if (!is_digit(text::decode_utf8(s, next))) break;
    p = next;
    any = true;
  }
  pos = p;
  return any;
}

bool is_suffix_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
}

bool is_suffix_word(char c) { return c != '.'; }

// The match starting at `p` (a digit preceded by a non-word character), if any.
bool match_at(std::string_view s, std::size_t p, std::size_t& end) {
  std::size_t q = p;
  if (!digit_run(s, q) || q >= s.size() || s[q] != '.') return false;
  ++q;
  if (!digit_run(s, q) || q >= s.size() || s[q] != '.') return false;
  ++q;
  if (!digit_run(s, q)) return false;
  // Optional suffix, longest first, then none.
  if (q < s.size() && s[q] == '-') {
    std::size_t k = q + 1;
    while (k < s.size() && is_suffix_char(s[k])) ++k;
    // Gives back one character at a time until a word boundary holds. For "1.2.3-rc1. " the run
    // takes the last dot, but a dot before a blank is no boundary, so the match ends after "rc1".
    for (std::size_t e = k; e > q + 1; --e) {
      if (is_suffix_word(s[e - 1]) != word_at(s, e)) {
        end = e;
        return true;
      }
    }
    end = q;  // "-" is not a word character: the boundary holds after the digits
    return true;
  }
  if (word_at(s, q)) return false;
  end = q;
  return true;
}

std::string window_lower(std::string_view window) { return unicode_lower(window); }

bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

bool contains_ascii_ci(std::string_view s, std::string_view lower_needle) {
  if (lower_needle.size() > s.size()) return false;
  for (std::size_t i = 0; i + lower_needle.size() <= s.size(); ++i) {
    std::size_t k = 0;
    while (k < lower_needle.size()) {
      char c = s[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != lower_needle[k]) break;
      ++k;
    }
    if (k == lower_needle.size()) return true;
  }
  return false;
}

}  // namespace

std::string unicode_lower(std::string_view s) {
  bool ascii = true;
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return text::ascii_lower(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool next_version_match(std::string_view s, std::size_t from, VersionMatch& match) {
  std::size_t pos = from;
  // Looks behind `from`, so a scan resumed inside a word does not take its rest for a new start.
  // `from` must not exceed the text size. In "v1.2.3" the "v" bars the first digit and "2.3" is
  // too short, so nothing matches.
  bool prev_word = word_before(s, pos);
  while (pos < s.size()) {
    std::size_t next = pos;
    const char32_t cp = text::decode_utf8(s, next);
    if (!prev_word && is_digit(cp)) {
      std::size_t end = 0;
      if (match_at(s, pos, end)) {
        match.begin = pos;
        match.end = end;
        return true;
      }
    }
    prev_word = is_word(cp);
    pos = next;
  }
  return false;
}

std::vector<Claim> extract_claims(std::string_view source_url, std::string_view text) {
  std::vector<Claim> claims;
  std::size_t from = 0;
  VersionMatch m;
  for (std::size_t examined = 0; examined < MAX_EXAMINED_MATCHES && next_version_match(text, from, m); ++examined) {
    // Set before any skip below, so each round moves forward.
    from = m.end;
    // The head of a longer dotted number, such as a four-part address.
    if (m.end + 1 < text.size() && text[m.end] == '.' && text[m.end + 1] >= '0' && text[m.end + 1] <= '9') {
      continue;
    }
    // The test keeps the unsigned subtraction from wrapping: a match at byte 100 starts its window
    // at 20, one at byte 50 at 0.
    std::size_t wb = m.begin > WINDOW_BYTES ? m.begin - WINDOW_BYTES : 0;
    while (wb > 0 && is_continuation(static_cast<unsigned char>(text[wb]))) --wb;
    std::size_t we = std::min(text.size(), m.end + WINDOW_BYTES);
    while (we < text.size() && is_continuation(static_cast<unsigned char>(text[we]))) ++we;
    const std::string_view window = text.substr(wb, we - wb);
    // Used only for searching. Lower-casing can change byte lengths, so the value and excerpt are
    // cut from the original text.
    const std::string lower = window_lower(window);

    const VersionSource* source = nullptr;
    for (const auto& row : VERSION_SOURCES) {
      if (contains(lower, row.needle)) {
        source = &row;
        break;
      }
    }
    if (source == nullptr) continue;

    const char* visibility = "unspecified";
    // Private wins when the window mentions both. "publique" needs its own test, as it does not
    // contain "public".
    if (contains(lower, "priv")) {
      visibility = "private";
    } else if (contains(lower, "public") || contains(lower, "publique")) {
      visibility = "public";
    }

    Claim c;
    c.key = source->key;
    c.value = std::string(text.substr(m.begin, m.end - m.begin));
    c.value += ':';
    c.value += visibility;
    std::string collapsed = text::collapse_ws(window);
    // A body read from the network may hold invalid bytes; the claim keeps valid text.
    if (!text::is_valid_utf8(collapsed)) collapsed = text::to_valid_utf8(collapsed);
    c.excerpt = std::string(text::cut_chars(collapsed, EXCERPT_CHARS));
    c.source_url = std::string(source_url);
    claims.push_back(std::move(c));
  }

  // Price: "149" and "€" or "eur" anywhere in the lower-cased text. Only
  // ASCII letters lower-case to "e", "u" or "r", so an ASCII-insensitive
  // search finds exactly what a search of the fully lower-cased text finds.
  if (contains(text, "149") && (contains(text, "€") || contains_ascii_ci(text, "eur"))) {
    // The value is constant and has no colon, so price claims all fall under one version and never
    // contradict each other.
    claims.push_back(Claim{"sku.price_eur", "149", "montant 149 EUR observé dans le document",
                           std::string(source_url)});
  }
  return claims;
}

std::vector<Contradiction> find_contradictions(const std::vector<Claim>& claims) {
  // key -> version -> first source URL
  std::map<std::string, std::map<std::string, std::string>> groups;
  for (const Claim& c : claims) {
    const std::size_t colon = c.value.find(':');
    std::string version = colon == std::string::npos ? c.value : c.value.substr(0, colon);
    // Keeps the first source for a version and ignores later ones. Visibility is already cut off,
    // so "1.2.3:public" and "1.2.3:private" count as the same version.
    groups[c.key].try_emplace(std::move(version), c.source_url);
  }
  std::vector<Contradiction> out;
  for (auto& [key, versions] : groups) {
    // Only distinct versions count, not pages: two versions stated by a single page are reported
    // as well.
    if (versions.size() < 2) continue;
    Contradiction con;
    con.key = key;
    // Versions come out in byte order, not numeric order: "1.10.0" precedes "1.9.0".
    for (auto& [version, source] : versions) con.values.emplace_back(version, source);
    out.push_back(std::move(con));
  }
  return out;
}

}  // namespace vx
