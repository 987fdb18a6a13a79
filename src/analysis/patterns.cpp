/*
 * Finds tags, blocks and words in UTF-8 text by direct scanning, with results given as byte
 * offsets or views into the caller's text. A block search takes an opening tag from the tag
 * search, then looks for the closing tag behind it; both compare names through the same case-blind
 * match. Word scanning and boundary tests rest on one character class, which the RE2 pattern at
 * the end spells out again, so a change to the class has to be made in both.
 */
#include "analysis/patterns.hpp"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include "records/text.hpp"

namespace vx::pat {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_latin1_letter(char32_t cp) {
  return (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xF6) || (cp >= 0xF8 && cp <= 0xFF);
}

bool is_word_or_latin1(char32_t cp) { return is_word_char(cp) || is_latin1_letter(cp); }

bool is_joiner(char32_t cp) { return cp == U'\'' || cp == 0x2019 || cp == U'-'; }

// The end of the closing tag "</{tag}>" found at or after `from`; `close` is
// set to its start. npos when there is none.
std::size_t find_close(std::string_view s, std::string_view tag, std::size_t from, std::size_t& close) {
  while (true) {
    const std::size_t k = s.find("</", from);
    if (k == npos) return npos;
    // m counts bytes matched in s and can exceed tag.size(), so the offsets below are built from
    // it.
    const std::size_t m = match_ci(s, k + 2, tag);
    if (m != npos && k + 2 + m < s.size() && s[k + 2 + m] == '>') {
      close = k;
      return k + 2 + m + 1;
    }
    from = k + 1;
  }
}

}  // namespace

bool is_word_char(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_';
  }
  // The mask has one bit set for the character's general category, so a single AND tests for
  // letters, marks, decimal digits and connector punctuation.
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

// Needs i < s.size(). Callers advance by len; ASCII bypasses the decoder.
char32_t char_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  std::size_t j = i;
  const char32_t cp = text::decode_utf8(s, j);
  len = j - i;
  return cp;
}

// False only at the start of the text. Bytes that do not decode up to i still count as a
// character, U+FFFD.
bool char_before(std::string_view s, std::size_t i, char32_t& cp) {
  if (i == 0) return false;
  const auto last = static_cast<unsigned char>(s[i - 1]);
  if (last < 0x80) {
    cp = last;
    return true;
  }
  // Step back over at most three continuation bytes to a lead byte whose
  // sequence ends exactly at i.
  for (std::size_t back = 2; back <= 4 && back <= i; ++back) {
    const auto lead = static_cast<unsigned char>(s[i - back]);
    if ((lead & 0xC0) == 0x80) continue;
    std::size_t j = i - back;
    const char32_t c = text::decode_utf8(s, j);
    // For "é" with i = 2, the lead byte is at 0 and decoding stops at 2. Stopping elsewhere means
    // the byte before i is not part of that sequence.
    if (j == i) {
      cp = c;
      return true;
    }
    break;
  }
  cp = 0xFFFD;
  return true;
}

// The start and end of the text count as non-word characters.
bool is_word_boundary(std::string_view s, std::size_t i) {
  bool before = false;
  bool after = false;
  char32_t cp;
  if (char_before(s, i, cp)) before = is_word_char(cp);
  if (i < s.size()) {
    std::size_t len;
    after = is_word_char(char_at(s, i, len));
  }
  return before != after;
}

// Returns the bytes consumed in s, or npos. U+017F and U+212A match s and k as in Unicode case
// folding, so "script" written with U+017F gives 7, not 6.
std::size_t match_ci(std::string_view s, std::size_t i, std::string_view lit) {
  std::size_t j = i;
  for (const char c : lit) {
    if (j >= s.size()) return npos;
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    const char b = s[j];
    if (lower >= 'a' && lower <= 'z') {
      const char bl = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : b;
      if (bl == lower) {
        ++j;
      } else if (lower == 's' && s.substr(j, 2) == "\xC5\xBF") {  // U+017F
        j += 2;
      } else if (lower == 'k' && s.substr(j, 3) == "\xE2\x84\xAA") {  // U+212A
        j += 3;
      } else {
        return npos;
      }
    } else if (b == c) {
      ++j;
    } else {
      return npos;
    }
  }
  return j - i;
}

std::optional<Block> next_block(std::string_view s, std::string_view tag, std::size_t from) {
  // Without a ">" or a closing tag after the first opening tag, no later
  // start can match either.
  const auto open = next_tag(s, tag, from);
  if (!open) return std::nullopt;
  std::size_t close = 0;
  // Searching from the end of the opening tag keeps its attributes out. "<p>a</p>" gives begin 0,
  // content 3 to 4 and end 8.
  const std::size_t end = find_close(s, tag, open->end, close);
  if (end == npos) return std::nullopt;
  return Block{open->begin, end, open->attrs_begin, open->attrs_end, open->end, close};
}

std::optional<TagMatch> next_tag(std::string_view s, std::string_view name, std::size_t from) {
  std::size_t p = from;
  while (true) {
    p = s.find('<', p);
    if (p == npos) return std::nullopt;
    const std::size_t n = match_ci(s, p + 1, name);
    // The boundary keeps a search for "b" from stopping at "<body>".
    if (n == npos || !is_word_boundary(s, p + 1 + n)) {
      ++p;
      continue;
    }
    const std::size_t q = p + 1 + n;
    const std::size_t gt = s.find('>', q);
    if (gt == npos) return std::nullopt;
    // "<a href=x>" gives begin 0, end 10 and attributes 2 to 9, leading space included.
    return TagMatch{p, gt + 1, q, gt};
  }
}

namespace {
// ASCII word characters, by byte.
struct AsciiWord {
  // Indexed only by bytes below 0x80; word_at decodes the others.
  bool table[128] = {};
  constexpr AsciiWord() {
    for (int c = 0; c < 128; ++c) {
      table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
  }
};
constexpr AsciiWord ASCII_WORD;

// Word character at text[pos] (the Latin-1 letters included); sets its length.
inline bool word_at(std::string_view text, std::size_t pos, std::size_t& len) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    len = 1;
    return ASCII_WORD.table[b];
  }
  return is_word_or_latin1(char_at(text, pos, len));
}
}  // namespace

// pos is both input and output: call again with it unchanged to get the following word. On false,
// word is left as it was.
bool next_word(std::string_view text, std::size_t& pos, std::string_view& word) {
  const std::size_t n = text.size();
  std::size_t len = 0;
  while (pos < n && !word_at(text, pos, len)) pos += len;
  if (pos >= n) return false;
  const std::size_t start = pos;
  while (pos < n && word_at(text, pos, len)) pos += len;
  while (pos < n) {
    std::size_t jl = 0;
    const auto b = static_cast<unsigned char>(text[pos]);
    // 0xE2 is the first byte of U+2019 in UTF-8; this test spares other characters the decoding.
    if (b != '\'' && b != '-' && b != 0xE2) break;
    if (!is_joiner(char_at(text, pos, jl))) break;
    const std::size_t next = pos + jl;
    // A joiner belongs to the word only when a word character follows: "it's" stays whole, while
    // "rock-" yields "rock" with pos left on the hyphen.
    if (next >= n || !word_at(text, next, len)) break;
    pos = next;
    while (pos < n && word_at(text, pos, len)) pos += len;
  }
  word = text.substr(start, pos - start);
  return true;
}

const char* const WORD_PATTERN_SOURCE =
    "[\\p{L}\\p{M}\\p{Nd}\\p{Pc}\u00C0-\u00D6\u00D8-\u00F6\u00F8-\u00FF]+"
    "(?:['\u2019-][\\p{L}\\p{M}\\p{Nd}\\p{Pc}\u00C0-\u00D6\u00D8-\u00F6\u00F8-\u00FF]+)*";

const re2::RE2& word_pattern() {
  // Built on the first call, with initialization that is thread-safe, and never deleted, so the
  // reference stays valid during static destruction.
  static const re2::RE2* const re = [] {
    re2::RE2::Options opts;
    opts.set_log_errors(false);
    return new re2::RE2(WORD_PATTERN_SOURCE, opts);
  }();
  return *re;
}

}  // namespace vx::pat
