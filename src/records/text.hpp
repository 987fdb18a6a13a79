#pragma once
// Text measures shared by every layer: characters are Unicode scalar values,
// white space is the Unicode White_Space set.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx::text {

// Whether `cp` belongs to the Unicode White_Space property.
constexpr bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Whether `b` continues a UTF-8 sequence (10xxxxxx) rather than starting a
// character: a cut before it would split the character.
constexpr bool is_utf8_continuation(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

// Decodes the scalar value starting at s[i] and advances i. Invalid or
// truncated sequences yield U+FFFD and advance by one byte.
char32_t decode_utf8(std::string_view s, std::size_t& i);

// Appends the UTF-8 encoding of `cp` to `out`.
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view s);

// The lossy decoding of a body, as the UTF-8 decoder of the WHATWG Encoding
// Standard does it: each maximal subpart of an ill-formed sequence becomes one
// U+FFFD ("\xE2\x82" + "a" gives U+FFFD "a"; "\xF0\x80\x80" gives three,
// since F0 80 cannot begin a well-formed sequence). A leading BOM is kept.
std::string to_valid_utf8(std::string_view s);
// The same, taking the text over: a text already valid comes back as it is,
// its memory kept, with no copy made.
std::string into_valid_utf8(std::string s);
// The length to_valid_utf8(s) has, found without making it: what a caller
// that must count its memory before taking it reserves.
std::size_t valid_utf8_size(std::string_view s);
// to_valid_utf8(s) in a text whose memory is exactly `size` bytes, which is
// valid_utf8_size(s): nothing past what was counted is taken.
std::string to_valid_utf8_sized(std::string_view s, std::size_t size);

// The text as it may be shown to a person (terminal, error line, Markdown
// file): invalid sequences as in to_valid_utf8, and every C0 control other
// than line feed and tab, and every C1 control (U+0080 to U+009F), replaced
// by U+FFFD, so that a text taken from a page, a header or the database
// cannot move the cursor, recolour or retitle a terminal. A text without
// such characters comes back unchanged.
std::string for_display(std::string_view s);

// Appends `s` as a quoted literal for debugging texts and error messages: in
// double quotes, with the double quote, the backslash, line feed, carriage
// return and tab written \" \\ \n \r \t, NUL written \0 and every other
// C0 control and DEL written \u{hex}.
void append_debug_quoted(std::string& out, std::string_view s);

// Number of scalar values.
std::size_t char_count(std::string_view s);

// The first `n` characters of `s` (cut at a character boundary, no mark added).
std::string_view cut_chars(std::string_view s, std::size_t n);

// Removes White_Space at both ends.
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);

// Splits at White_Space and joins the non-empty pieces with one blank.
std::string collapse_ws(std::string_view s);

// Lower-cases ASCII letters only.
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix);

}  // namespace vx::text
