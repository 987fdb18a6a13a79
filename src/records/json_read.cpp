#include "records/json_read.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "records/json_write.hpp"
#include "records/text.hpp"

namespace vx {

namespace {

// The one-word name of the count kind (the platform's unsigned size type).
constexpr std::string_view COUNT_KIND = "usize";

// A JSON number as read: an integer (when it has neither fraction nor
// exponent and fits 64 bits) or a float.
struct Number {
  enum Kind { U64, I64, F64 } kind = U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
};

// The list of member names of one record.
struct RecordShape {
  std::string_view name;  // "struct TechReport"
  const std::string_view* members;
  std::size_t count;
  std::size_t required;  // the first `required` members must be present
};

constexpr std::string_view AUDIT_MEMBERS[] = {"tool",    "version",       "url",          "timestamp",
                                              "tech",    "content",       "geo",          "pages_crawled",
                                              "broken_links", "avg_content_score", "page_results"};
constexpr std::string_view TECH_MEMBERS[] = {"method",    "url",       "score", "passed",
                                             "max_score", "load_time", "checks"};
constexpr std::string_view CHECK_MEMBERS[] = {"pass", "detail"};
constexpr std::string_view CONTENT_MEMBERS[] = {"method",          "word_count",        "headings",
                                                "total_headings",  "avg_sentence_length",
                                                "keyword_density", "keyword_placement", "images_total",
                                                "images_with_alt", "content_score",     "issues"};
constexpr std::string_view HIT_MEMBERS[] = {"count", "density"};
constexpr std::string_view PLACEMENT_MEMBERS[] = {"in_title", "in_h1", "in_content"};
constexpr std::string_view GEO_MEMBERS[] = {"method",
                                            "score",
                                            "ai_bots_access_known",
                                            "ai_bots_blocked",
                                            "has_llms_txt",
                                            "json_ld_valid",
                                            "malformed_json_ld",
                                            "schema_types",
                                            "relevant_schema_types",
                                            "visible_words",
                                            "notes"};
constexpr std::string_view BROKEN_MEMBERS[] = {"source_url", "broken_url", "status_code"};
constexpr std::string_view PAGE_MEMBERS[] = {"url",
                                             "status_code",
                                             "load_time",
                                             "title",
                                             "title_length",
                                             "meta_desc_length",
                                             "h1_count",
                                             "word_count",
                                             "heading_count",
                                             "internal_links",
                                             "external_links",
                                             "images_total",
                                             "images_with_alt",
                                             "has_canonical",
                                             "content_score",
                                             "issues"};

constexpr std::string_view URL_IN_MEMBERS[] = {"url"};
constexpr std::string_view SITE_IN_MEMBERS[] = {"name", "origin", "important"};

template <std::size_t N>
constexpr RecordShape shape(std::string_view name, const std::string_view (&m)[N]) {
  return {name, m, N, N};
}
template <std::size_t N>
constexpr RecordShape shape(std::string_view name, const std::string_view (&m)[N], std::size_t required) {
  return {name, m, N, required};
}

constexpr RecordShape AUDIT_SHAPE = shape("struct AuditReport", AUDIT_MEMBERS);
constexpr RecordShape TECH_SHAPE = shape("struct TechReport", TECH_MEMBERS);
constexpr RecordShape CHECK_SHAPE = shape("struct Check", CHECK_MEMBERS);
constexpr RecordShape CONTENT_SHAPE = shape("struct ContentReport", CONTENT_MEMBERS);
constexpr RecordShape HIT_SHAPE = shape("struct KeywordHit", HIT_MEMBERS);
constexpr RecordShape PLACEMENT_SHAPE = shape("struct KeywordPlacement", PLACEMENT_MEMBERS);
constexpr RecordShape GEO_SHAPE = shape("struct GeoReport", GEO_MEMBERS);
constexpr RecordShape BROKEN_SHAPE = shape("struct BrokenLink", BROKEN_MEMBERS);
constexpr RecordShape PAGE_SHAPE = shape("struct PageResult", PAGE_MEMBERS);
constexpr RecordShape URL_IN_SHAPE = shape("struct UrlIn", URL_IN_MEMBERS);
constexpr RecordShape SITE_IN_SHAPE = shape("struct In", SITE_IN_MEMBERS, 2);

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : b_(text.data()), len_(text.size()) {}

  bool read_report(AuditReport& r);
  bool read_url_in(UrlIn& r);
  bool read_site_in(SiteIn& r);
  JsonError error() const;

 private:
  // --- errors ------------------------------------------------------------
  // Records the fault; `consumed` is the number of bytes up to and
  // including the one that shows it.
  bool fail(std::string msg, std::size_t consumed) {
    err_msg_ = std::move(msg);
    err_at_ = consumed;
    return false;
  }
  bool fail_here(std::string msg) { return fail(std::move(msg), pos_ + 1 > len_ ? len_ : pos_ + 1); }
  bool fail_eof(std::string msg) { return fail(std::move(msg), len_); }

  // --- lexing -----------------------------------------------------------
  void skip_ws() {
    while (pos_ < len_ && is_ws(b_[pos_])) ++pos_;
  }
  bool at_end() const { return pos_ >= len_; }
  char cur() const { return b_[pos_]; }

  bool parse_string(std::string_view& out);
  bool parse_escape(std::string& scratch);
  bool parse_hex4(std::uint32_t& v);
  bool parse_number(Number& n);
  bool parse_ident(std::string_view word);
  bool skip_value();
  // Object members: `next_member` steps past white space and the separating
  // comma to the next key (or past the closing brace, setting `done`);
  // `member_key` reads the key and `expect_colon` the colon after it.
  bool next_member(bool& first, bool& done);
  bool member_key(std::string_view& key);
  bool expect_colon();

  // Fails with «invalid type: {found}, expected {kind}» for the value at
  // the current position (after white space).
  bool invalid_type(std::string_view kind);
  bool describe_found(std::string& found, std::size_t& consumed);

  bool enter() {
    if (--depth_left_ == 0) return fail_here("recursion limit exceeded");
    return true;
  }
  void leave() { ++depth_left_; }

  // --- values -----------------------------------------------------------
  bool read_text(std::string& out);
  bool read_bool(bool& out);
  bool read_integer(Number& n, std::string_view kind);
  template <class T>
  bool read_unsigned(T& out, std::string_view kind);
  bool read_i32(std::int32_t& out);
  bool read_f64(double& out);
  bool read_text_list(std::vector<std::string>& out);

  template <class F>
  bool read_record(const RecordShape& s, F&& member);
  template <class F>
  bool read_list(F&& element);
  template <class F>
  bool read_map(F&& entry);

  bool read_tech(TechReport& t);
  bool read_check(Check& c);
  bool read_content(ContentReport& c);
  bool read_hit(KeywordHit& h);
  bool read_placement(KeywordPlacement& p);
  bool read_geo(GeoReport& g);
  bool read_broken(BrokenLink& l);
  bool read_page(PageResult& p);

  const char* b_;
  std::size_t len_;
  std::size_t pos_ = 0;
  int depth_left_ = 128;
  std::string scratch_;
  std::vector<char> stack_;
  std::string err_msg_;
  std::size_t err_at_ = 0;
};

JsonError Reader::error() const {
  JsonError e;
  e.message = err_msg_;
  std::uint64_t line = 1;
  std::size_t line_start = 0;
  const std::size_t end = err_at_ > len_ ? len_ : err_at_;
  for (const char* p = b_; end > 0 && (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(b_ + end - p)))) != nullptr;) {
    ++line;
    line_start = static_cast<std::size_t>(p - b_) + 1;
    ++p;
  }
  e.line = line;
  e.column = end - line_start;
  return e;
}

// ---------------------------------------------------------------------------
// Lexing

// At the opening quote. On success `out` views the input (no escapes) or the
// scratch buffer (escapes resolved); the view is valid until the next string.
bool Reader::parse_string(std::string_view& out) {
  ++pos_;  // opening quote
  const std::size_t start = pos_;
  // Fast path: a run without escapes or control characters.
  while (pos_ < len_) {
    const auto c = static_cast<unsigned char>(b_[pos_]);
    if (c == '"') {
      out = std::string_view(b_ + start, pos_ - start);
      ++pos_;
      return true;
    }
    if (c == '\\') break;
    if (c < 0x20) {
      ++pos_;
      return fail("control character (\\u0000-\\u001F) found while parsing a string", pos_);
    }
    ++pos_;
  }
  if (pos_ >= len_) return fail_eof("EOF while parsing a string");
  scratch_.assign(b_ + start, pos_ - start);
  while (true) {
    if (pos_ >= len_) return fail_eof("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(b_[pos_]);
    if (c == '"') {
      ++pos_;
      out = scratch_;
      return true;
    }
    if (c == '\\') {
      ++pos_;
      if (!parse_escape(scratch_)) return false;
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      return fail("control character (\\u0000-\\u001F) found while parsing a string", pos_);
    }
    // Copy the run up to the next special byte.
    std::size_t run = pos_;
    while (run < len_) {
      const auto d = static_cast<unsigned char>(b_[run]);
      if (d == '"' || d == '\\' || d < 0x20) break;
      ++run;
    }
    scratch_.append(b_ + pos_, run - pos_);
    pos_ = run;
  }
}

// Four hexadecimal digits after "\u".
bool Reader::parse_hex4(std::uint32_t& v) {
  if (len_ - pos_ < 4) return fail_eof("EOF while parsing a string");
  v = 0;
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(b_[pos_]);
    ++pos_;
    if (h < 0) return fail("invalid escape", pos_);
    v = (v << 4) | static_cast<std::uint32_t>(h);
  }
  return true;
}

// After the backslash.
bool Reader::parse_escape(std::string& out) {
  if (pos_ >= len_) return fail_eof("EOF while parsing a string");
  const char c = b_[pos_++];
  switch (c) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return fail("invalid escape", pos_);
  }
  std::uint32_t u = 0;
  if (!parse_hex4(u)) return false;
  if (u >= 0xDC00 && u <= 0xDFFF) return fail("lone leading surrogate in hex escape", pos_);
  if (u >= 0xD800 && u <= 0xDBFF) {
    if (pos_ >= len_) return fail_eof("EOF while parsing a string");
    if (b_[pos_] != '\\') {
      ++pos_;
      return fail("unexpected end of hex escape", pos_);
    }
    ++pos_;
    if (pos_ >= len_) return fail_eof("EOF while parsing a string");
    if (b_[pos_] != 'u') {
      ++pos_;
      return fail("unexpected end of hex escape", pos_);
    }
    ++pos_;
    std::uint32_t lo = 0;
    if (!parse_hex4(lo)) return false;
    if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape", pos_);
    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
  }
  text::append_utf8(out, static_cast<char32_t>(u));
  return true;
}

// At '-' or a digit.
bool Reader::parse_number(Number& n) {
  const std::size_t start = pos_;
  const bool neg = b_[pos_] == '-';
  if (neg) ++pos_;
  if (pos_ >= len_) return fail_eof("EOF while parsing a value");
  const char first = b_[pos_];
  if (!is_digit(first)) {
    ++pos_;
    return fail("invalid number", pos_);
  }
  ++pos_;
  bool int_overflow = false;
  std::uint64_t mag = static_cast<std::uint64_t>(first - '0');
  if (first == '0') {
    if (pos_ < len_ && is_digit(b_[pos_])) return fail_here("invalid number");
  } else {
    while (pos_ < len_ && is_digit(b_[pos_])) {
      const auto d = static_cast<std::uint64_t>(b_[pos_] - '0');
      if (!int_overflow) {
        if (mag > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
          int_overflow = true;
        } else {
          mag = mag * 10 + d;
        }
      }
      ++pos_;
    }
  }
  bool is_float = int_overflow;
  if (pos_ < len_ && b_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= len_) return fail_eof("EOF while parsing a value");
    if (!is_digit(b_[pos_])) return fail_here("invalid number");
    while (pos_ < len_ && is_digit(b_[pos_])) ++pos_;
  }
  if (pos_ < len_ && (b_[pos_] == 'e' || b_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < len_ && (b_[pos_] == '+' || b_[pos_] == '-')) ++pos_;
    if (pos_ >= len_) return fail_eof("EOF while parsing a value");
    if (!is_digit(b_[pos_])) {
      ++pos_;
      return fail("invalid number", pos_);
    }
    while (pos_ < len_ && is_digit(b_[pos_])) ++pos_;
  }
  if (!is_float) {
    if (!neg) {
      n.kind = Number::U64;
      n.u = mag;
      return true;
    }
    if (mag <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1 && mag != 0) {
      n.kind = Number::I64;
      n.i = mag == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                ? std::numeric_limits<std::int64_t>::min()
                : -static_cast<std::int64_t>(mag);
      return true;
    }
    // -0 and negatives below the signed range are floats.
  }
  n.kind = Number::F64;
  const char* s = b_ + start;
  const char* e = b_ + pos_;
  double v = 0.0;
  auto r = std::from_chars(s, e, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: find the decimal magnitude.
    const char* p = s + (neg ? 1 : 0);
    std::int64_t int_digits = 0, lead_frac_zeros = 0;
    bool nonzero = false;
    while (p < e && is_digit(*p)) {
      if (*p != '0' || int_digits > 0) ++int_digits;
      if (*p != '0') nonzero = true;
      ++p;
    }
    if (p < e && *p == '.') {
      ++p;
      while (p < e && is_digit(*p)) {
        if (*p != '0') {
          nonzero = true;
          break;
        }
        if (int_digits == 0) ++lead_frac_zeros;
        ++p;
      }
      while (p < e && is_digit(*p)) ++p;
    }
    std::int64_t exp = 0;
    if (p < e && (*p == 'e' || *p == 'E')) {
      ++p;
      const bool eneg = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      while (p < e && is_digit(*p)) {
        if (exp < 1'000'000'000) exp = exp * 10 + (*p - '0');
        ++p;
      }
      if (eneg) exp = -exp;
    }
    const std::int64_t magnitude = int_digits > 0 ? int_digits - 1 + exp : -lead_frac_zeros - 1 + exp;
    if (nonzero && magnitude > 0) return fail("number out of range", pos_);
    v = neg ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != e) {
    return fail("invalid number", pos_);
  }
  n.f = v;
  return true;
}

// At the first letter of `word`.
bool Reader::parse_ident(std::string_view word) {
  ++pos_;
  for (std::size_t k = 1; k < word.size(); ++k) {
    if (pos_ >= len_) return fail_eof("EOF while parsing a value");
    if (b_[pos_] != word[k]) return fail_here("expected ident");
    ++pos_;
  }
  return true;
}

// Reads one complete JSON value of any type and throws it away; nesting uses
// an explicit stack of open brackets, not the nesting allowance.
bool Reader::skip_value() {
  stack_.clear();
  std::string_view sv;
  Number num;
  while (true) {
    // A value is due.
    skip_ws();
    if (at_end()) return fail_eof("EOF while parsing a value");
    switch (cur()) {
      case '"':
        if (!parse_string(sv)) return false;
        break;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        if (!parse_number(num)) return false;
        break;
      case 't':
        if (!parse_ident("true")) return false;
        break;
      case 'f':
        if (!parse_ident("false")) return false;
        break;
      case 'n':
        if (!parse_ident("null")) return false;
        break;
      case '[':
        ++pos_;
        skip_ws();
        if (at_end()) return fail_eof("EOF while parsing a list");
        if (cur() == ']') {
          ++pos_;
          break;
        }
        stack_.push_back('[');
        continue;
      case '{':
        ++pos_;
        skip_ws();
        if (at_end()) return fail_eof("EOF while parsing an object");
        if (cur() == '}') {
          ++pos_;
          break;
        }
        if (!member_key(sv) || !expect_colon()) return false;
        stack_.push_back('{');
        continue;
      default: return fail_here("expected value");
    }
    // A value is complete: close containers or move to the next element.
    while (true) {
      if (stack_.empty()) return true;
      skip_ws();
      if (stack_.back() == '[') {
        if (at_end()) return fail_eof("EOF while parsing a list");
        if (cur() == ']') {
          ++pos_;
          stack_.pop_back();
          continue;
        }
        if (cur() != ',') return fail_here("expected `,` or `]`");
        ++pos_;
        skip_ws();
        if (!at_end() && cur() == ']') return fail_here("trailing comma");
        break;  // next element
      }
      if (at_end()) return fail_eof("EOF while parsing an object");
      if (cur() == '}') {
        ++pos_;
        stack_.pop_back();
        continue;
      }
      if (cur() != ',') return fail_here("expected `,` or `}`");
      ++pos_;
      skip_ws();
      if (at_end()) return fail_eof("EOF while parsing a value");
      if (cur() == '}') return fail_here("trailing comma");
      if (!member_key(sv) || !expect_colon()) return false;
      break;  // the member's value
    }
  }
}

// At a value (white space skipped, not at the end).
bool Reader::describe_found(std::string& found, std::size_t& consumed) {
  switch (cur()) {
    case 'n':
      if (!parse_ident("null")) return false;
      found = "null";
      break;
    case 't':
      if (!parse_ident("true")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      if (!parse_ident("false")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      std::string_view s;
      if (!parse_string(s)) return false;
      found = "string ";
      text::append_debug_quoted(found, s);
      break;
    }
    case '[':
      found = "sequence";
      consumed = pos_;
      return true;
    case '{':
      found = "map";
      consumed = pos_;
      return true;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      Number n;
      if (!parse_number(n)) return false;
      char buf[24];
      switch (n.kind) {
        case Number::U64: {
          auto r = std::to_chars(buf, buf + sizeof buf, n.u);
          found = "integer `" + std::string(buf, r.ptr) + "`";
          break;
        }
        case Number::I64: {
          auto r = std::to_chars(buf, buf + sizeof buf, n.i);
          found = "integer `" + std::string(buf, r.ptr) + "`";
          break;
        }
        case Number::F64:
          found = "floating point `";
          json::append_f64(found, n.f);
          found += "`";
          break;
      }
      break;
    }
    default: return fail_here("expected value");
  }
  consumed = pos_;
  return true;
}

bool Reader::invalid_type(std::string_view kind) {
  std::string found;
  std::size_t consumed = 0;
  if (!describe_found(found, consumed)) return false;
  std::string msg = "invalid type: ";
  msg += found;
  msg += ", expected ";
  msg += kind;
  return fail(std::move(msg), consumed);
}

// ---------------------------------------------------------------------------
// Values

bool Reader::read_text(std::string& out) {
  skip_ws();
  if (at_end()) return fail_eof("EOF while parsing a value");
  if (cur() != '"') return invalid_type("a string");
  std::string_view s;
  if (!parse_string(s)) return false;
  out.assign(s);
  return true;
}

bool Reader::read_bool(bool& out) {
  skip_ws();
  if (at_end()) return fail_eof("EOF while parsing a value");
  if (cur() == 't') {
    if (!parse_ident("true")) return false;
    out = true;
    return true;
  }
  if (cur() == 'f') {
    if (!parse_ident("false")) return false;
    out = false;
    return true;
  }
  return invalid_type("a boolean");
}

// Reads an integer; a float, or any other value, is an invalid type.
bool Reader::read_integer(Number& n, std::string_view kind) {
  skip_ws();
  if (at_end()) return fail_eof("EOF while parsing a value");
  const char c = cur();
  if (c != '-' && !is_digit(c)) return invalid_type(kind);
  if (!parse_number(n)) return false;
  if (n.kind == Number::F64) {
    std::string msg = "invalid type: floating point `";
    json::append_f64(msg, n.f);
    msg += "`, expected ";
    msg += kind;
    return fail(std::move(msg), pos_);
  }
  return true;
}

namespace {
std::string invalid_value_message(const Number& n, std::string_view kind) {
  char buf[24];
  auto r = n.kind == Number::I64 ? std::to_chars(buf, buf + sizeof buf, n.i) : std::to_chars(buf, buf + sizeof buf, n.u);
  std::string msg = "invalid value: integer `";
  msg.append(buf, r.ptr);
  msg += "`, expected ";
  msg += kind;
  return msg;
}
}  // namespace

template <class T>
bool Reader::read_unsigned(T& out, std::string_view kind) {
  Number n;
  if (!read_integer(n, kind)) return false;
  if (n.kind != Number::U64 || n.u > std::numeric_limits<T>::max())
    return fail(invalid_value_message(n, kind), pos_);
  out = static_cast<T>(n.u);
  return true;
}

bool Reader::read_i32(std::int32_t& out) {
  Number n;
  if (!read_integer(n, "i32")) return false;
  if (n.kind == Number::U64) {
    if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return fail(invalid_value_message(n, "i32"), pos_);
    out = static_cast<std::int32_t>(n.u);
    return true;
  }
  if (n.i < std::numeric_limits<std::int32_t>::min()) return fail(invalid_value_message(n, "i32"), pos_);
  out = static_cast<std::int32_t>(n.i);
  return true;
}

bool Reader::read_f64(double& out) {
  skip_ws();
  if (at_end()) return fail_eof("EOF while parsing a value");
  const char c = cur();
  if (c != '-' && !is_digit(c)) return invalid_type("f64");
  Number n;
  if (!parse_number(n)) return false;
  switch (n.kind) {
    case Number::U64: out = static_cast<double>(n.u); break;
    case Number::I64: out = static_cast<double>(n.i); break;
    case Number::F64: out = n.f; break;
  }
  return true;
}

inline bool Reader::next_member(bool& first, bool& done) {
  skip_ws();
  if (at_end()) return fail_eof("EOF while parsing an object");
  if (cur() == '}') {
    ++pos_;
    done = true;
    return true;
  }
  if (!first) {
    if (cur() != ',') return fail_here("expected `,` or `}`");
    ++pos_;
    skip_ws();
    if (at_end()) return fail_eof("EOF while parsing a value");
    if (cur() == '}') return fail_here("trailing comma");
  }
  first = false;
  return true;
}

// At a member's key (white space skipped, not at the end).
inline bool Reader::member_key(std::string_view& key) {
  if (cur() != '"') return fail_here("key must be a string");
  return parse_string(key);
}

inline bool Reader::expect_colon() {
  skip_ws();
  if (at_end()) return fail_eof("EOF while parsing an object");
  if (cur() != ':') return fail_here("expected `:`");
  ++pos_;
  return true;
}

// Elements of an array, in any number. `element` is called with the reader
// at the element (after white space) and reads it.
template <class F>
bool Reader::read_list(F&& element) {
  skip_ws();
  if (at_end()) return fail_eof("EOF while parsing a value");
  if (cur() != '[') return invalid_type("a sequence");
  if (!enter()) return false;
  ++pos_;
  bool first = true;
  while (true) {
    skip_ws();
    if (at_end()) return fail_eof("EOF while parsing a list");
    if (cur() == ']') {
      ++pos_;
      break;
    }
    if (!first) {
      if (cur() != ',') return fail_here("expected `,` or `]`");
      ++pos_;
      skip_ws();
      if (at_end()) return fail_eof("EOF while parsing a value");
      if (cur() == ']') return fail_here("trailing comma");
    }
    first = false;
    if (!element()) return false;
  }
  leave();
  return true;
}

bool Reader::read_text_list(std::vector<std::string>& out) {
  out.clear();
  return read_list([&] {
    out.emplace_back();
    return read_text(out.back());
  });
}

// Members of an object read as map entries; `entry(key)` reads the value.
template <class F>
bool Reader::read_map(F&& entry) {
  skip_ws();
  if (at_end()) return fail_eof("EOF while parsing a value");
  if (cur() != '{') return invalid_type("a map");
  if (!enter()) return false;
  ++pos_;
  bool first = true;
  bool done = false;
  std::string key;
  while (true) {
    if (!next_member(first, done)) return false;
    if (done) break;
    std::string_view k;
    if (!member_key(k)) return false;
    key.assign(k);
    if (!expect_colon()) return false;
    if (!entry(key)) return false;
  }
  leave();
  return true;
}

// A record in object or array form; `member(i)` reads member i by its kind.
template <class F>
bool Reader::read_record(const RecordShape& s, F&& member) {
  skip_ws();
  if (at_end()) return fail_eof("EOF while parsing a value");
  const char c = cur();
  if (c == '{') {
    if (!enter()) return false;
    ++pos_;
    std::uint32_t filled = 0;
    bool first = true;
    bool done = false;
    while (true) {
      if (!next_member(first, done)) return false;
      if (done) break;
      std::string_view name;
      if (!member_key(name)) return false;
      std::size_t idx = s.count;
      for (std::size_t i = 0; i < s.count; ++i) {
        if (s.members[i] == name) {
          idx = i;
          break;
        }
      }
      skip_ws();
      if (idx < s.count && (filled & (1u << idx)) != 0) {
        std::string msg = "duplicate field `";
        msg += s.members[idx];
        msg += "`";
        return fail(std::move(msg), pos_);
      }
      if (!expect_colon()) return false;
      if (idx == s.count) {
        if (!skip_value()) return false;
        continue;
      }
      if (!member(idx)) return false;
      filled |= 1u << idx;
    }
    for (std::size_t i = 0; i < s.required; ++i) {
      if ((filled & (1u << i)) == 0) {
        std::string msg = "missing field `";
        msg += s.members[i];
        msg += "`";
        return fail(std::move(msg), pos_);
      }
    }
    leave();
    return true;
  }
  if (c == '[') {
    if (!enter()) return false;
    ++pos_;
    for (std::size_t i = 0; i < s.count; ++i) {
      skip_ws();
      if (at_end()) return fail_eof("EOF while parsing a list");
      if (i > 0) {
        if (cur() != ',' && cur() != ']') return fail_here("expected `,` or `]`");
        if (cur() == ',') {
          ++pos_;
          skip_ws();
          if (at_end()) return fail_eof("EOF while parsing a value");
          if (cur() == ']') return fail_here("trailing comma");
        }
      }
      if (cur() == ']') {
        ++pos_;
        if (i >= s.required) {
          leave();
          return true;
        }
        std::string msg = "invalid length " + std::to_string(i) + ", expected ";
        msg += s.name;
        msg += " with " + std::to_string(s.count) + (s.count == 1 ? " element" : " elements");
        return fail(std::move(msg), pos_);
      }
      if (!member(i)) return false;
    }
    skip_ws();
    if (at_end()) return fail_eof("EOF while parsing a list");
    if (cur() == ']') {
      ++pos_;
      leave();
      return true;
    }
    if (cur() == ',') {
      ++pos_;
      skip_ws();
      if (!at_end() && cur() == ']') return fail_here("trailing comma");
      return fail_here("trailing characters");
    }
    return fail_here("trailing characters");
  }
  return invalid_type(s.name);
}

// ---------------------------------------------------------------------------
// Records

bool Reader::read_check(Check& c) {
  return read_record(CHECK_SHAPE, [&](std::size_t i) {
    return i == 0 ? read_bool(c.pass) : read_text(c.detail);
  });
}

bool Reader::read_hit(KeywordHit& h) {
  return read_record(HIT_SHAPE, [&](std::size_t i) {
    return i == 0 ? read_unsigned(h.count, COUNT_KIND) : read_f64(h.density);
  });
}

bool Reader::read_placement(KeywordPlacement& p) {
  return read_record(PLACEMENT_SHAPE, [&](std::size_t i) {
    switch (i) {
      case 0: return read_bool(p.in_title);
      case 1: return read_bool(p.in_h1);
      default: return read_bool(p.in_content);
    }
  });
}

bool Reader::read_tech(TechReport& t) {
  return read_record(TECH_SHAPE, [&](std::size_t i) {
    switch (i) {
      case 0: return read_text(t.method);
      case 1: return read_text(t.url);
      case 2: return read_i32(t.score);
      case 3: return read_unsigned(t.passed, "u8");
      case 4: return read_unsigned(t.max_score, "u8");
      case 5: return read_f64(t.load_time);
      default:
        t.checks.clear();
        return read_map([&](const std::string& key) {
          Check& slot = t.checks[key];
          slot = Check{};
          return read_check(slot);
        });
    }
  });
}

bool Reader::read_content(ContentReport& c) {
  return read_record(CONTENT_SHAPE, [&](std::size_t i) {
    switch (i) {
      case 0: return read_text(c.method);
      case 1: return read_unsigned(c.word_count, COUNT_KIND);
      case 2:
        c.headings.clear();
        return read_map([&](const std::string& key) { return read_text_list(c.headings[key]); });
      case 3: return read_unsigned(c.total_headings, COUNT_KIND);
      case 4: return read_f64(c.avg_sentence_length);
      case 5:
        c.keyword_density.clear();
        return read_map([&](const std::string& key) {
          KeywordHit& slot = c.keyword_density[key];
          slot = KeywordHit{};
          return read_hit(slot);
        });
      case 6:
        c.keyword_placement.clear();
        return read_map([&](const std::string& key) {
          KeywordPlacement& slot = c.keyword_placement[key];
          slot = KeywordPlacement{};
          return read_placement(slot);
        });
      case 7: return read_unsigned(c.images_total, COUNT_KIND);
      case 8: return read_unsigned(c.images_with_alt, COUNT_KIND);
      case 9: return read_i32(c.content_score);
      default: return read_text_list(c.issues);
    }
  });
}

bool Reader::read_geo(GeoReport& g) {
  return read_record(GEO_SHAPE, [&](std::size_t i) {
    switch (i) {
      case 0: return read_text(g.method);
      case 1: return read_i32(g.score);
      case 2: return read_bool(g.ai_bots_access_known);
      case 3: return read_text_list(g.ai_bots_blocked);
      case 4: return read_bool(g.has_llms_txt);
      case 5: return read_bool(g.json_ld_valid);
      case 6: return read_unsigned(g.malformed_json_ld, COUNT_KIND);
      case 7: return read_text_list(g.schema_types);
      case 8: return read_text_list(g.relevant_schema_types);
      case 9: return read_unsigned(g.visible_words, COUNT_KIND);
      default: return read_text_list(g.notes);
    }
  });
}

bool Reader::read_broken(BrokenLink& l) {
  return read_record(BROKEN_SHAPE, [&](std::size_t i) {
    switch (i) {
      case 0: return read_text(l.source_url);
      case 1: return read_text(l.broken_url);
      default: return read_unsigned(l.status_code, "u16");
    }
  });
}

bool Reader::read_page(PageResult& p) {
  return read_record(PAGE_SHAPE, [&](std::size_t i) {
    switch (i) {
      case 0: return read_text(p.url);
      case 1: return read_unsigned(p.status_code, "u16");
      case 2: return read_f64(p.load_time);
      case 3: return read_text(p.title);
      case 4: return read_unsigned(p.title_length, COUNT_KIND);
      case 5: return read_unsigned(p.meta_desc_length, COUNT_KIND);
      case 6: return read_unsigned(p.h1_count, COUNT_KIND);
      case 7: return read_unsigned(p.word_count, COUNT_KIND);
      case 8: return read_unsigned(p.heading_count, COUNT_KIND);
      case 9: return read_unsigned(p.internal_links, COUNT_KIND);
      case 10: return read_unsigned(p.external_links, COUNT_KIND);
      case 11: return read_unsigned(p.images_total, COUNT_KIND);
      case 12: return read_unsigned(p.images_with_alt, COUNT_KIND);
      case 13: return read_bool(p.has_canonical);
      case 14: return read_i32(p.content_score);
      default: return read_text_list(p.issues);
    }
  });
}

bool Reader::read_report(AuditReport& r) {
  skip_ws();
  if (at_end()) return fail_eof("EOF while parsing a value");
  const bool ok = read_record(AUDIT_SHAPE, [&](std::size_t i) {
    switch (i) {
      case 0: return read_text(r.tool);
      case 1: return read_text(r.version);
      case 2: return read_text(r.url);
      case 3: return read_text(r.timestamp);
      case 4: return read_tech(r.tech);
      case 5: return read_content(r.content);
      case 6: return read_geo(r.geo);
      case 7: return read_unsigned(r.pages_crawled, COUNT_KIND);
      case 8:
        r.broken_links.clear();
        return read_list([&] {
          r.broken_links.emplace_back();
          return read_broken(r.broken_links.back());
        });
      case 9: return read_i32(r.avg_content_score);
      default:
        r.page_results.clear();
        return read_list([&] {
          r.page_results.emplace_back();
          return read_page(r.page_results.back());
        });
    }
  });
  if (!ok) return false;
  skip_ws();
  if (!at_end()) return fail_here("trailing characters");
  return true;
}

bool Reader::read_url_in(UrlIn& r) {
  skip_ws();
  if (at_end()) return fail_eof("EOF while parsing a value");
  if (!read_record(URL_IN_SHAPE, [&](std::size_t) { return read_text(r.url); })) return false;
  skip_ws();
  if (!at_end()) return fail_here("trailing characters");
  return true;
}

bool Reader::read_site_in(SiteIn& r) {
  skip_ws();
  if (at_end()) return fail_eof("EOF while parsing a value");
  const bool ok = read_record(SITE_IN_SHAPE, [&](std::size_t i) {
    switch (i) {
      case 0: return read_text(r.name);
      case 1: return read_text(r.origin);
      default: return read_text_list(r.important);
    }
  });
  if (!ok) return false;
  skip_ws();
  if (!at_end()) return fail_here("trailing characters");
  return true;
}

}  // namespace

Result<UrlIn, JsonError> read_url_in(std::string_view text) {
  Reader reader(text);
  UrlIn in;
  if (!reader.read_url_in(in)) return fail(reader.error());
  return in;
}

Result<SiteIn, JsonError> read_site_in(std::string_view text) {
  Reader reader(text);
  SiteIn in;
  if (!reader.read_site_in(in)) return fail(reader.error());
  return in;
}

Result<AuditReport, JsonError> read_audit_report(std::string_view text) {
  Reader reader(text);
  AuditReport report;
  if (!reader.read_report(report)) return fail(reader.error());
  return report;
}

}  // namespace vx
