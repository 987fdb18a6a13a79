/*
 * Parses JSON text straight into typed records, with no document tree in between. `read_json` runs
 * a `Reader` over the text. For each record type the reader gathers the member keys once, through
 * `map_json` with a `ShapeCollector`, and later walks the same description with a `MemberReader`
 * to reach one member by its index. The reading methods share one cursor, `pos_`, which only moves
 * forward. A method that fails stores a message and a byte offset and returns false; callers pass
 * that false straight up, and `error` turns the offset into a line and column at the end.
 */
#include "records/json_read.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/json_write.hpp"
#include "records/text.hpp"

namespace vx {

namespace {

// A JSON number as read: an integer (when it has neither fraction nor
// exponent and fits 64 bits) or a float.
struct Number {
  // Tells which of the three fields below holds the value. I64 is set only for integers below
  // zero, which the integer readers rely on.
  enum Kind { U64, I64, F64 } kind = U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
};

// The most members a record may have: the reader keeps the members seen in a
// 32-bit set.
constexpr std::size_t MAX_MEMBERS = 32;

// What the reader knows of a record's description: its name and its member
// keys in order, gathered once per record type.
struct RecordShape {
  std::string name;  // "struct TechReport"
  // These are views and the shape lives until the program ends, so the keys passed by a `map_json`
  // must be static text such as string literals.
  std::vector<std::string_view> members;
  std::size_t required = 0;  // the first `required` members must be present
};

// The `io` that gathers a record's shape.
class ShapeCollector {
 public:
  explicit ShapeCollector(RecordShape& s) : s_(s) {}
  void record(std::string_view name) { s_.name = "struct " + std::string(name); }
  template <class T>
  void member(std::string_view key, T&) {
    // Equal counts mean that every member so far was required. This keeps the required members at
    // the front of the list, so that one number can describe them.
    if (s_.required != s_.members.size()) std::abort();  // a required member after an optional one
    s_.members.push_back(key);
    ++s_.required;
  }
  template <class T>
  void optional_member(std::string_view key, T&) {
    // `required` is not raised here, which is what makes this member optional.
    s_.members.push_back(key);
  }

 private:
  RecordShape& s_;
};

// The shape is built on first use by walking a default-constructed R whose values are ignored, so
// R needs a default constructor. A local static is initialised once even if several threads arrive
// together.
template <class R>
const RecordShape& shape_of() {
  static const RecordShape shape = [] {
    RecordShape s;
    R r;
    ShapeCollector io(s);
    map_json(io, r);
    if (s.members.size() > MAX_MEMBERS) std::abort();  // a description the reader cannot hold
    return s;
  }();
  return shape;
}

// The one-word names of the unsigned kinds in the messages; a count (the
// platform's unsigned size type) is "usize".
template <class T>
constexpr std::string_view unsigned_kind() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "usize";
}

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Makes one pass over a text it does not copy, so the text must outlive the reader. After a method
// returns false, the cursor and the nesting allowance stay as they were at the fault, so the
// reader must not be used for further reading.
class Reader {
 public:
  explicit Reader(std::string_view text) : b_(text.data()), len_(text.size()) {}

  // A whole text holding one record, with nothing but white space around it.
  template <class R>
  bool read_document(R& r);
  JsonError error() const;

  // Any value a record description may hold, by its kind.
  bool read(std::string& out) { return read_text(out); }
  bool read(bool& out) { return read_bool(out); }
  bool read(std::int32_t& out) { return read_i32(out); }
  bool read(double& out) { return read_f64(out); }
  // The language counts bool as unsigned too, but the plain overload above is preferred for it, so
  // bool never lands here.
  template <class T>
    requires std::is_unsigned_v<T>
  bool read(T& out) {
    return read_unsigned(out, unsigned_kind<T>());
  }
  template <class T>
  bool read(std::vector<T>& out);
  template <class V>
  bool read(std::map<std::string, V>& out);
  // Taken by types that have a `map_json`. Through it records can hold lists, maps and further
  // records, each level using up some of the nesting allowance.
  template <class R>
    requires requires(R& r, ShapeCollector& io) { map_json(io, r); }
  bool read(R& r);

 private:
  // --- errors ------------------------------------------------------------
  // Records the fault; `consumed` is the number of bytes up to and
  // including the one that shows it.
  bool fail(std::string msg, std::size_t consumed) {
    err_msg_ = std::move(msg);
    err_at_ = consumed;
    return false;
  }
  // Counts the byte under the cursor as the one that shows the fault, but never more than the text
  // holds.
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
  // Containers: `open` enters the array or object that must stand at the
  // next value (else an invalid type); `next_item` steps past white space
  // and the separating comma to the next element or key of the open one
  // whose closing bracket is `CLOSE` (or past that bracket, setting `done`);
  // `member_key` reads a key and `expect_colon` the colon after it.
  bool open(char bracket, std::string_view kind);
  template <char CLOSE>
  bool next_item(bool& first, bool& done);
  bool member_key(std::string_view& key);
  bool expect_colon();

  // Fails with «invalid type: {found}, expected {kind}» for the value at
  // the current position (after white space).
  bool invalid_type(std::string_view kind);
  bool describe_found(std::string& found, std::size_t& consumed);

  // Counts down before testing: from 128, 127 containers may be open at once and the 128th fails.
  // Every successful `enter` needs a `leave` when its container closes, or sibling containers
  // would use up the allowance.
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

  template <class F>
  bool read_list(F&& element);
  template <class F>
  bool read_map(F&& entry);
  template <class F>
  bool read_record(const RecordShape& s, F&& member);

  const char* b_;
  std::size_t len_;
  std::size_t pos_ = 0;
  int depth_left_ = 128;
  // Holds the latest string that contained an escape; the next such string overwrites it, along
  // with any view of it.
  std::string scratch_;
  // The open brackets of `skip_value`, kept as a member so that its memory is reused from one
  // skipped value to the next.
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
  // The test of `end` comes first so that `memchr` is not called for an empty text, whose data
  // pointer may be null.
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
    // Without the unsigned cast, bytes of 0x80 and above could be negative where char is signed,
    // and UTF-8 text would be taken for control characters.
    const auto c = static_cast<unsigned char>(b_[pos_]);
    if (c == '"') {
      out = std::string_view(b_ + start, pos_ - start);
      ++pos_;
      return true;
    }
    // The backslash is left unread; the copying loop below starts on it.
    if (c == '\\') break;
    if (c < 0x20) {
      ++pos_;
      return fail("control character (\\u0000-\\u001F) found while parsing a string", pos_);
    }
    ++pos_;
  }
  if (pos_ >= len_) return fail_eof("EOF while parsing a string");
  // From the first escape on, the result differs from the input, so the part already passed is
  // copied and the rest is built behind it.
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
    // The run holds at least one byte, because the quote, backslash and control cases were dealt
    // with above; the outer loop therefore always advances.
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
  // `pos_` is at most `len_`, so the subtraction cannot wrap. With fewer than four bytes left the
  // text counts as cut short, whatever those bytes are.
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
  // A value from the second half of a surrogate pair cannot come first, and no half on its own is
  // a character that UTF-8 can encode.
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
  // The digits are checked and added up in one pass. Only when the result is not a plain 64-bit
  // integer is the span from `start` converted again as a double, so integers keep their full
  // precision.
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
  // A leading zero must stand alone before a fraction or exponent: 0.5 and 0e1 pass, 01 does not.
  if (first == '0') {
    if (pos_ < len_ && is_digit(b_[pos_])) return fail_here("invalid number");
  } else {
    while (pos_ < len_ && is_digit(b_[pos_])) {
      const auto d = static_cast<std::uint64_t>(b_[pos_] - '0');
      if (!int_overflow) {
        // Tests before multiplying, so `mag` never wraps. With 1844674407370955161 read so far, a
        // 5 still fits and gives the 64-bit maximum; for a 6 the bound drops to
        // 1844674407370955160 and the number is marked as overflowing. The remaining digits are
        // then only stepped over.
        if (mag > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
          int_overflow = true;
        } else {
          mag = mag * 10 + d;
        }
      }
      ++pos_;
    }
  }
  // An integer too large for 64 bits is not an error here; it goes on as a double.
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
    // The signed range reaches one further below zero than above, hence the + 1. Zero is excluded
    // because an integer cannot keep the sign of -0.
    if (mag <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1 && mag != 0) {
      n.kind = Number::I64;
      // The lowest value is given directly, since its magnitude does not fit a signed 64-bit
      // integer and could not be negated.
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
  // `from_chars` reports too large and too small with the same code and leaves `v` unchanged, so
  // the text itself must tell which it was.
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: find the decimal magnitude.
    const char* p = s + (neg ? 1 : 0);
    std::int64_t int_digits = 0, lead_frac_zeros = 0;
    bool nonzero = false;
    while (p < e && is_digit(*p)) {
      // Leading zeros are not counted, so `int_digits` is the length from the first significant
      // digit.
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
        // Stops growing once past a thousand million; one last step stays below 10^10, so a very
        // long exponent cannot overflow the variable.
        if (exp < 1'000'000'000) exp = exp * 10 + (*p - '0');
        ++p;
      }
      if (eneg) exp = -exp;
    }
    // The power of ten of the first significant digit. 1e400 has one integer digit and gives 1 - 1
    // + 400 = 400, which is too large. 0.001e-400 has two zeros after the point and gives -2 - 1 -
    // 400 = -403, which is too small.
    const std::int64_t magnitude = int_digits > 0 ? int_digits - 1 + exp : -lead_frac_zeros - 1 + exp;
    if (nonzero && magnitude > 0) return fail("number out of range", pos_);
    // A value too small for a double is accepted as zero and keeps its sign.
    v = neg ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != e) {
    return fail("invalid number", pos_);
  }
  n.f = v;
  return true;
}

// At the first letter of `word`.
bool Reader::parse_ident(std::string_view word) {
  // The caller has already matched the first letter. What follows the word is not looked at: in
  // "truex" the x is left for the caller, which then finds no separator.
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
  // Alternates between two states: the outer loop reads a value, the inner loop handles what may
  // follow a finished one. In the switch, `break` means that a value is complete and `continue`
  // that a container was opened and its first value is due. The text skipped is still checked in
  // full, so a malformed unknown member fails the document.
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
          // An empty array is complete at once and never reaches the stack; an empty object is
          // treated the same way below.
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
        // The first key and its colon are read before the loop goes on, so in both container kinds
        // the next thing due is a value.
        stack_.push_back('{');
        continue;
      default: return fail_here("expected value");
    }
    // A value is complete: close containers or move to the next element.
    while (true) {
      // No container is left open, so the value that was asked for has ended and the cursor stands
      // just behind it.
      if (stack_.empty()) return true;
      skip_ws();
      if (stack_.back() == '[') {
        if (at_end()) return fail_eof("EOF while parsing a list");
        if (cur() == ']') {
          ++pos_;
          stack_.pop_back();
          // The closed container is itself a finished value of the one around it, so the same
          // checks run again one level up.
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
  // Scalars are read in full, so a malformed one reports its own fault instead of a type mismatch.
  // For an array or object only the bracket is looked at, and it is not counted in `consumed`.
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
      // Enough for any 64-bit integer, which takes at most 20 characters with its sign, so
      // `to_chars` cannot run out of room.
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
  // On false, the fault found inside the value is already recorded and must not be replaced.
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
  // Copied because the view may point into the scratch buffer, which a later string overwrites.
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
  // The spelling decides, not the value: 1.0 and 1e3 are refused although they are whole. -0 and
  // integers beyond 64 bits are refused here as well.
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
  // Callers pass only integers, so a kind other than I64 means that `u` is set.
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
  // The kind is tested first because a negative number leaves `u` at 0, which would pass the range
  // test. For a `std::uint8_t`, 300 fails with "invalid value: integer `300`, expected u8".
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
  // Only the lower bound needs a test, as I64 numbers are always negative.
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
    // Integers are accepted for a double member; above 2^53 they may be rounded to the nearest
    // double.
    case Number::U64: out = static_cast<double>(n.u); break;
    case Number::I64: out = static_cast<double>(n.i); break;
    case Number::F64: out = n.f; break;
  }
  return true;
}

// Callers start with `first` true and `done` false and pass the same two variables on each call.
// On success with `done` still false, the cursor is on the first byte of the next element or key,
// so `cur()` may be read without another end check.
template <char CLOSE>
inline bool Reader::next_item(bool& first, bool& done) {
  constexpr bool object = CLOSE == '}';
  skip_ws();
  if (at_end()) return fail_eof(object ? "EOF while parsing an object" : "EOF while parsing a list");
  if (cur() == CLOSE) {
    ++pos_;
    done = true;
    return true;
  }
  if (!first) {
    if (cur() != ',') return fail_here(object ? "expected `,` or `}`" : "expected `,` or `]`");
    ++pos_;
    skip_ws();
    if (at_end()) return fail_eof("EOF while parsing a value");
    if (cur() == CLOSE) return fail_here("trailing comma");
  }
  first = false;
  return true;
}

inline bool Reader::open(char bracket, std::string_view kind) {
  skip_ws();
  if (at_end()) return fail_eof("EOF while parsing a value");
  if (cur() != bracket) return invalid_type(kind);
  // Done before the bracket is passed, so the recursion error points at the bracket that went too
  // deep.
  if (!enter()) return false;
  ++pos_;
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
  if (!open('[', "a sequence")) return false;
  bool first = true;
  bool done = false;
  while (true) {
    if (!next_item<']'>(first, done)) return false;
    if (done) break;
    // On failure the allowance is not given back, which does no harm as the whole read ends there.
    if (!element()) return false;
  }
  leave();
  return true;
}

// Members of an object read as map entries; `entry(key)` reads the value.
template <class F>
bool Reader::read_map(F&& entry) {
  if (!open('{', "a map")) return false;
  bool first = true;
  bool done = false;
  std::string key;
  while (true) {
    if (!next_item<'}'>(first, done)) return false;
    if (done) break;
    std::string_view k;
    if (!member_key(k)) return false;
    // The key must be copied before the value is read: a string in the value may overwrite the
    // scratch buffer that `k` points into.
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
  // In object form, members are matched by name in any order, and unknown ones are checked and
  // dropped. In array form, they are matched by position. Optional members that are absent keep
  // the value they had in the record before the read.
  const std::size_t count = s.members.size();
  skip_ws();
  if (at_end()) return fail_eof("EOF while parsing a value");
  const char c = cur();
  if (c == '{') {
    if (!enter()) return false;
    ++pos_;
    std::uint32_t filled = 0;
    std::size_t expected = 0;  // members mostly come in their written order
    bool first = true;
    bool done = false;
    while (true) {
      if (!next_item<'}'>(first, done)) return false;
      if (done) break;
      std::string_view name;
      if (!member_key(name)) return false;
      std::size_t idx = count;
      // Tries the expected place first, so a document in written order needs one comparison per
      // key; otherwise the list is searched from the start. The name is not used after this, since
      // reading the value may overwrite it.
      if (expected < count && s.members[expected] == name) {
        idx = expected;
      } else {
        for (std::size_t i = 0; i < count; ++i) {
          if (s.members[i] == name) {
            idx = i;
            break;
          }
        }
      }
      expected = idx + 1;
      skip_ws();
      // `idx` is tested before the shift because an unknown key has `idx` equal to `count`, which
      // can be 32, and shifting a 32-bit value that far is undefined. Unknown keys may therefore
      // repeat without an error.
      if (idx < count && (filled & (1u << idx)) != 0) {
        std::string msg = "duplicate field `";
        msg += s.members[idx];
        msg += "`";
        return fail(std::move(msg), pos_);
      }
      if (!expect_colon()) return false;
      if (idx == count) {
        if (!skip_value()) return false;
        continue;
      }
      if (!member(idx)) return false;
      filled |= 1u << idx;
    }
    // Looks only at the required members, which stand first in the list, and reports the earliest
    // one missing.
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
    for (std::size_t i = 0; i < count; ++i) {
      skip_ws();
      if (at_end()) return fail_eof("EOF while parsing a list");
      if (i > 0) {
        // Only the separator is settled here; a closing bracket is left for the check below, which
        // decides whether enough members were read.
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
        // `i` members have been read at this point. With three members, two of them required, an
        // array of two is accepted, while an array of one fails with "invalid length 1".
        if (i >= s.required) {
          leave();
          return true;
        }
        std::string msg = "invalid length " + std::to_string(i) + ", expected ";
        msg += s.name;
        msg += " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
        return fail(std::move(msg), pos_);
      }
      if (!member(i)) return false;
    }
    // All members are filled, so nothing but the closing bracket may follow; unlike unknown keys
    // in an object, extra elements are an error.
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
// Lists, maps and records

template <class T>
bool Reader::read(std::vector<T>& out) {
  out.clear();
  return read_list([&] {
    // The element is added first and filled in place, so after a failure the list may end in a
    // half-read element.
    out.emplace_back();
    return read(out.back());
  });
}

template <class V>
bool Reader::read(std::map<std::string, V>& out) {
  out.clear();
  return read_map([&](const std::string& key) {
    V& slot = out[key];
    // When a key repeats, the last value wins. The reset keeps members of the earlier value from
    // showing through where the later one leaves out optional members.
    slot = V{};
    return read(slot);
  });
}

// The `io` that reads member I of a description: with the index fixed, the
// walk folds down to reading that one member.
template <std::size_t I>
class MemberReader {
 public:
  explicit MemberReader(Reader& reader) : reader_(reader) {}
  void record(std::string_view) {}
  template <class T>
  void member(std::string_view, T& v) {
    // The index counts every member, required or optional, as `ShapeCollector` does. Both walks
    // must meet the members in the same order, so a `map_json` may not skip or reorder any
    // depending on the record's values.
    if (index_++ == I) ok_ = reader_.read(v);
  }
  template <class T>
  void optional_member(std::string_view key, T& v) {
    member(key, v);
  }
  bool ok() const { return ok_; }

 private:
  Reader& reader_;
  std::size_t index_ = 0;
  // Stays false if the description has no member I, so an index out of range would count as a
  // failure.
  bool ok_ = false;
};

template <class R, std::size_t I>
bool read_member(Reader& reader, R& r) {
  MemberReader<I> io(reader);
  map_json(io, r);
  return io.ok();
}

// One reader per member index, up to the most members a record may have.
template <class R, std::size_t... I>
constexpr std::array<bool (*)(Reader&, R&), sizeof...(I)> member_readers(std::index_sequence<I...>) {
  return {&read_member<R, I>...};
}

template <class R>
  requires requires(R& r, ShapeCollector& io) { map_json(io, r); }
bool Reader::read(R& r) {
  // A table of functions turns the index known at run time into the fixed index that
  // `MemberReader` needs. It has 32 entries for every record type; those beyond the record's own
  // members are never called, because `read_record` stays below the member count.
  static constexpr auto READERS = member_readers<R>(std::make_index_sequence<MAX_MEMBERS>{});
  return read_record(shape_of<R>(), [&](std::size_t i) { return READERS[i](*this, r); });
}

template <class R>
bool Reader::read_document(R& r) {
  skip_ws();
  if (at_end()) return fail_eof("EOF while parsing a value");
  if (!read(r)) return false;
  skip_ws();
  // A second value or stray text after the record makes the whole document fail.
  if (!at_end()) return fail_here("trailing characters");
  return true;
}

template <class R>
Result<R, JsonError> read_json(std::string_view text) {
  Reader reader(text);
  R r;
  // The partly filled record is dropped here, so a caller gets either a complete record or the
  // error. Strings have been copied by now, so the result does not depend on `text` staying alive.
  if (!reader.read_document(r)) return fail(reader.error());
  return r;
}

}  // namespace

Result<UrlIn, JsonError> read_url_in(std::string_view text) { return read_json<UrlIn>(text); }

Result<SiteIn, JsonError> read_site_in(std::string_view text) { return read_json<SiteIn>(text); }

Result<AuditReport, JsonError> read_audit_report(std::string_view text) { return read_json<AuditReport>(text); }

}  // namespace vx
