#pragma once
// The text patterns of page analysis, written as small linear scanners over
// UTF-8 text with Unicode-aware classes:
//   word character  letters, combining marks, decimal digits, connector punctuation
//   white space     the Unicode White_Space set
//   case folding    simple Unicode folding of ASCII letters ("s" also matches
//                   U+017F, "k" also U+212A)
// Every scanner runs in time linear in its input, whatever the input holds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace vx::pat {

// The Unicode word class: letters, marks, decimal digits, connector punctuation.
bool is_word_char(char32_t cp);

// Length of the White_Space character at s[i], or 0 when s[i] starts none.
inline std::size_t white_space_len(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
  const std::size_t n = s.size();
  if (b == 0xC2) return (i + 1 < n && (s[i + 1] == '\x85' || s[i + 1] == '\xA0')) ? 2 : 0;
  if (b == 0xE1) return (i + 2 < n && s[i + 1] == '\x9A' && s[i + 2] == '\x80') ? 3 : 0;
  if (b == 0xE2 && i + 2 < n) {
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    const auto b2 = static_cast<unsigned char>(s[i + 2]);
    if (b1 == 0x80) return (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) ? 3 : 0;
    if (b1 == 0x81) return b2 == 0x9F ? 3 : 0;
    return 0;
  }
  if (b == 0xE3) return (i + 2 < n && s[i + 1] == '\x80' && s[i + 2] == '\x80') ? 3 : 0;
  return 0;
}

// Length in bytes of the character starting at s[i] in valid UTF-8.
inline std::size_t utf8_len(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The scalar value at s[i] (U+FFFD for an invalid byte) and its length in bytes.
char32_t char_at(std::string_view s, std::size_t i, std::size_t& len);
// The scalar value that ends just before s[i]; false at the start of the text.
bool char_before(std::string_view s, std::size_t i, char32_t& cp);

// Whether a word boundary lies at byte offset i.
bool is_word_boundary(std::string_view s, std::size_t i);

// Length in bytes of a case-insensitive match of the ASCII literal `lit` at
// s[i], or npos when it does not match there.
std::size_t match_ci(std::string_view s, std::size_t i, std::string_view lit);

// One match of "<{tag}\b([^>]*)>(.*?)</{tag}>" (dot matching line ends, case
// ignored): the whole block, its attribute text and its content.
struct Block {
  std::size_t begin = 0, end = 0;
  std::size_t attrs_begin = 0, attrs_end = 0;
  std::size_t content_begin = 0, content_end = 0;
};

// The next block of `tag` at or after `from`, leftmost first.
std::optional<Block> next_block(std::string_view s, std::string_view tag, std::size_t from);

// The next tag "<{name}\b([^>]*)>" at or after `from` (case ignored): `begin`
// and `end` bound the whole tag, the attribute span is group 1.
struct TagMatch {
  std::size_t begin = 0, end = 0;
  std::size_t attrs_begin = 0, attrs_end = 0;
};
std::optional<TagMatch> next_tag(std::string_view s, std::string_view name, std::size_t from);

// The next word of `text` at or after byte offset `pos`: a run of word
// characters (the Latin-1 letters included), then further runs each joined by
// one of ' U+2019 -. On success `word` is set and `pos` moves past it.
bool next_word(std::string_view text, std::size_t& pos, std::string_view& word);

// WORD_PATTERN as a compiled expression, for callers that need a regex object.
// Built once, shared, read-only.
const re2::RE2& word_pattern();
// Its source text, in RE2 syntax.
extern const char* const WORD_PATTERN_SOURCE;

}  // namespace vx::pat
