/*
 * Classifies single bytes and percent-encodes text from a table computed at compile time.
 * EncodeTable stores for each byte value one bit per encode set; in_set tests a bit, and the
 * append_encoded overloads use it to copy or escape. Bytes above 0x7E belong to each set, so UTF-8
 * text beyond ASCII is escaped byte by byte.
 */
#pragma once
// Code point classes, percent-encode sets and the special schemes, shared by
// the URL parser, the host parser and the serialisers. Internal to src/url.

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::url::detail {

// Setting bit 0x20 folds upper case onto lower case; the neighbours '@' and '[' become '`' and
// '{', which stay outside the range.
constexpr bool is_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(unsigned char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
// Needs a byte that passed is_hex. 'B' becomes 0x62, and 0x62 - 0x61 + 10 gives 11.
constexpr unsigned hex_value(unsigned char c) {
  return is_digit(c) ? c - '0' : static_cast<unsigned>((c | 0x20) - 'a' + 10);
}
constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The percent-encode sets, one bit each.
enum EncodeSet : std::uint8_t {
  C0_CONTROL_SET = 1,
  FRAGMENT_SET = 2,
  QUERY_SET = 4,
  SPECIAL_QUERY_SET = 8,
  PATH_SET = 16,
  USERINFO_SET = 32,
};

// The sets overlap but are not simply nested: '`' is in the fragment set and not the query set,
// '#' the reverse. A space gets 2+4+8+16+32 = 62. '%' is in no set, so existing escapes are not
// escaped again.
struct EncodeTable {
  std::uint8_t bits[256];
  constexpr EncodeTable() : bits() {
    for (int c = 0; c < 256; ++c) {
      std::uint8_t b = 0;
      const bool c0 = c < 0x20 || c > 0x7E;
      if (c0) b |= C0_CONTROL_SET;
      const bool frag = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
      if (frag) b |= FRAGMENT_SET;
      const bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
      if (query) b |= QUERY_SET;
      if (query || c == '\'') b |= SPECIAL_QUERY_SET;
      const bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
      if (path) b |= PATH_SET;
      const bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                            (c >= '[' && c <= '^') || c == '|';
      if (userinfo) b |= USERINFO_SET;
      bits[c] = b;
    }
  }
};
inline constexpr EncodeTable ENCODE_TABLE{};

inline bool in_set(unsigned char c, EncodeSet set) { return (ENCODE_TABLE.bits[c] & set) != 0; }

inline constexpr char HEX_UPPER[] = "0123456789ABCDEF";

inline void append_encoded(std::string& out, char ch, EncodeSet set) {
  const auto c = static_cast<unsigned char>(ch);
  if (in_set(c, set)) {
    // High half first: a space, 0x20, becomes "%20".
    const char buf[3] = {'%', HEX_UPPER[c >> 4], HEX_UPPER[c & 15]};
    out.append(buf, 3);
  } else {
    out.push_back(ch);
  }
}

// Appends the runs of code points outside `set` as they are.
inline void append_encoded(std::string& out, std::string_view s, EncodeSet set) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p != end) {
    const char* run = p;
    while (p != end && !in_set(static_cast<unsigned char>(*p), set)) ++p;
    out.append(run, p);
    if (p != end) append_encoded(out, *p++, set);
  }
}

struct SchemeInfo {
  std::string_view name;
  int port;  // -1: none
};
inline constexpr SchemeInfo SPECIAL_SCHEMES[] = {
    {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}, {"file", -1},
};

// Compares exactly, so the scheme must already be in lower case. Null means not special; "file" is
// special yet has no port.
inline const SchemeInfo* special_info(std::string_view scheme) {
  for (const auto& s : SPECIAL_SCHEMES) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

}  // namespace vx::url::detail
