/*
 * Decodes, repairs, measures and trims UTF-8 text held in byte strings. Two readers underlie the
 * rest. decode_utf8 takes one character at a time and steps over a bad byte singly, and the
 * counting, cutting and white space functions build on it. walk_ill_formed reports whole
 * ill-formed stretches, and the repair functions and the size forecast share it so that they agree
 * on every replacement. for_display repairs first and then replaces control characters.
 */
#include "records/text.hpp"

#include <cstdint>
#include <cstring>

namespace vx::text {

// Requires i < s.size(). The lead byte gives the length and the first bits, and each continuation
// byte adds six more: E2 82 AC starts with 2, becomes 0x82, then 0x20AC. Every failure advances by
// exactly one byte, so a loop over the text always ends.
char32_t decode_utf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  char32_t cp;
  char32_t min;
  // C0 and C1 are left out because they could only begin an overlong form of an ASCII character,
  // and leads above F4 would exceed U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (!is_utf8_continuation(s[i + k])) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // The bit pattern alone is not enough: E0 80 80 decodes to 0, below the minimum of 0x800 for
  // three bytes, and ED A0 80 decodes to the surrogate 0xD800. Both are refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

// Does not check `cp`: the caller must pass a scalar value, as a surrogate would be written out as
// ill-formed bytes. For 0x20AC the three pieces are 2, 2 and 0x2C, giving E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {
// Length of the valid sequence at s[i], or 0 when it is invalid.
std::size_t valid_seq_len(std::string_view s, std::size_t i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) return 1;
  std::size_t j = i;
  const char32_t cp = decode_utf8(s, j);
  // U+FFFD is both the error mark and a real character. An error advances one byte, while the
  // genuine character takes three, so the length and the bytes tell them apart.
  if (cp == 0xFFFD && !(j - i == 3 && s.substr(i, 3) == "\xEF\xBF\xBD")) return 0;
  return j - i;
}
}  // namespace

bool is_valid_utf8(std::string_view s) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time (pages are mostly ASCII).
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      // The mask tests the top bit of each of the eight bytes, so byte order does not matter. A
      // block with a non-ASCII byte goes to the slower check below, one character at a time,
      // before the fast loop is tried again.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    const std::size_t len = valid_seq_len(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

namespace {

constexpr std::string_view U_FFFD = "\xEF\xBF\xBD";

// Walks `s` as the lossy decoder reads it: `replace(i, j)` for each maximal
// subpart s[i, j) of an ill-formed sequence (or byte that cannot start
// one), which becomes one U+FFFD; the bytes between are kept as they are.
template <class Replace>
void walk_ill_formed(std::string_view s, Replace replace) {
  std::size_t i = 0;
  const std::size_t size = s.size();
  while (i < size) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    int need = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      // Only the second byte has a narrowed range. It shuts out overlong forms after E0 and F0,
      // surrogates after ED, and values above U+10FFFF after F4. ED A0 80 thus breaks at once and
      // gives three replacements, one per byte.
      if (b0 == 0xE0) lower = 0xA0;
      if (b0 == 0xED) upper = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lower = 0x90;
      if (b0 == 0xF4) upper = 0x8F;
    }
    std::size_t j = i + 1;
    int seen = 0;
    while (seen < need && j < size) {
      const auto b = static_cast<unsigned char>(s[j]);
      if (b < lower || b > upper) break;
      // From the third byte on, the full continuation range applies again.
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++seen;
    }
    // One replacement for the longest prefix of a well-formed sequence read
    // so far (or for a byte that cannot start one); the byte that broke the
    // sequence is read again as the start of the next one.
    if (need == 0 || seen < need) replace(i, j);
    i = j;
  }
}

// The lossy decoding of `s` into `out`, which holds nothing yet.
void repair_into(std::string_view s, std::string& out) {
  std::size_t run = 0;  // start of the well-formed bytes not yet copied
  walk_ill_formed(s, [&](std::size_t i, std::size_t j) {
    out.append(s.substr(run, i - run));
    out += U_FFFD;
    run = j;
  });
  out.append(s.substr(run));
}

}  // namespace

std::string to_valid_utf8(std::string_view s) {
  bool ill_formed = false;
  std::string out;
  std::size_t run = 0;
  walk_ill_formed(s, [&](std::size_t i, std::size_t j) {
    // Memory is reserved only at the first bad stretch, so valid input costs one plain copy. The
    // extra eighth leaves room for growth, as a single bad byte becomes three.
    if (!ill_formed) out.reserve(s.size() + s.size() / 8);
    ill_formed = true;
    out.append(s.substr(run, i - run));
    out += U_FFFD;
    run = j;
  });
  if (!ill_formed) return std::string(s);
  out.append(s.substr(run));
  return out;
}

std::size_t valid_utf8_size(std::string_view s) {
  std::size_t size = s.size();
  // Each stretch of one to three bytes becomes three, so the size never shrinks: E2 82 followed by
  // "a" gives 3 - 2 + 3 = 4.
  walk_ill_formed(s, [&](std::size_t i, std::size_t j) { size = size - (j - i) + U_FFFD.size(); });
  return size;
}

std::string to_valid_utf8_sized(std::string_view s, std::size_t size) {
  std::string out;
  out.reserve(size);
  repair_into(s, out);
  return out;
}

namespace {

// A C0 control other than line feed and tab, or the first byte of a C1
// control (C2 80 to C2 9F) in valid UTF-8.
bool starts_control(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x20) return b != '\n' && b != '\t';
  // Relies on valid UTF-8, where the byte after C2 is at least 0x80, so only the upper bound needs
  // testing. C2 is never a continuation byte there, which lets for_display scan byte by byte.
  return b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F;
}

}  // namespace

std::string into_valid_utf8(std::string s) {
  // Returning the by-value parameter moves it, which keeps its memory.
  if (is_valid_utf8(s)) return s;
  return to_valid_utf8(s);
}

std::string for_display(std::string_view s) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  // Repair has to come first, because starts_control assumes valid text.
  std::string valid = to_valid_utf8(s);
  std::size_t i = 0;
  while (i < valid.size() && !starts_control(valid, i)) ++i;
  if (i == valid.size()) return valid;
  std::string out;
  out.reserve(valid.size() + 8);
  std::size_t run = 0;  // start of the bytes not yet copied
  for (; i < valid.size(); ++i) {
    if (!starts_control(valid, i)) continue;
    out.append(valid, run, i - run);
    out += REPLACEMENT;
    if (static_cast<unsigned char>(valid[i]) == 0xC2) ++i;  // the C1 control's second byte
    run = i + 1;
  }
  out.append(valid, run, std::string::npos);
  return out;
}

void append_debug_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static constexpr char HEX[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out.push_back(HEX[c >> 4]);
          out.push_back(HEX[c & 0xF]);
          out.push_back('}');
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// Each undecodable byte counts as one, so a cut-off E2 82 counts as two, although to_valid_utf8
// turns it into a single U+FFFD.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    decode_utf8(s, i);
    ++n;
  }
  return n;
}

// The result points into `s` and must not outlive its bytes. An `n` beyond the text returns all of
// it.
std::string_view cut_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) decode_utf8(s, i);
  return s.substr(0, i);
}

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t j = start;
    if (!is_white_space(decode_utf8(s, j))) break;
    start = j;
  }
  // Decoding only runs forward, so the end is found by remembering where the last non-blank
  // character stopped. For " a b " start is 1 and end moves to 2, then 4, giving "a b".
  std::size_t end = start;
  for (std::size_t i = start; i < s.size();) {
    if (!is_white_space(decode_utf8(s, i))) end = i;
  }
  return s.substr(start, end - start);
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

std::string collapse_ws(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const char32_t cp = decode_utf8(s, i);
    if (is_white_space(cp)) {
      // A blank is owed only once something has been written, and is paid only before the next
      // character, so neither leading nor trailing white space leaves one.
      pending = !out.empty();
    } else {
      if (pending) out += ' ';
      pending = false;
      out.append(s.substr(at, i - at));
    }
  }
  return out;
}

// Works without the locale and leaves bytes of multi-byte characters alone, so the length stays
// the same.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
  // The length test comes first so that the cut has exactly the prefix's size; an empty prefix
  // matches any text.
  return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

}  // namespace vx::text
