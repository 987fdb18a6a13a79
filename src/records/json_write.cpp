/*
 * Builds JSON text by appending to one string, from records walked through their descriptions or
 * from nlohmann::json values walked recursively. Both paths end in the Writer, which places
 * commas, line breaks and indentation itself, so callers only state structure and values. Its
 * state is a stack with one flag per open container plus a mark that a key awaits its value.
 * Inside an object a key call must come before each value, and each begin needs its matching end.
 * Calling take() ends a document and resets that state.
 */
#include "records/json_write.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vx::json {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Whether byte `c` must be escaped inside a JSON string.
inline bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

template <class T>
void append_integer(std::string& out, T v) {
  // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20 characters,
  // so to_chars cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

// Copies unescaped stretches in one piece: `run` marks where the pending stretch starts and moves
// past each escaped byte. Bytes from 0x80 up pass through unchanged, so UTF-8 text stays as it is.
void append_escaped_string(std::string& out, std::string_view s) {
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  for (; p != end; ++p) {
    // Without the unsigned cast, bytes from 0x80 up could turn negative where char is signed and
    // would count as control characters.
    const auto c = static_cast<unsigned char>(*p);
    if (!needs_escape(c)) continue;
    out.append(run, p);
    run = p + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0xF]};
        out.append(esc, 6);
      }
    }
  }
  out.append(run, end);
  out.push_back('"');
}

void append_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // -0.0 compares equal to 0.0, so only signbit can tell them apart and keep the sign.
  if (v == 0.0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits, in scientific form: "-d.ddde+XX".
  char sci[32];
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* p = sci;
  const char* end = r.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  // Shortest round-trip output of a double has at most 17 significant digits.
  char digits[20];
  int n = 0;
  while (p != end && *p != 'e') {
    if (*p != '.') digits[n++] = *p;
    ++p;
  }
  int e = 0;
  if (p != end) {
    ++p;  // 'e'
    const bool neg = *p == '-';
    // from_chars accepts no leading plus, so the sign is skipped here and a minus applied
    // afterwards.
    if (*p == '-' || *p == '+') ++p;
    std::from_chars(p, end, e);
    if (neg) e = -e;
  }
  // Plain notation covers exponents -5 to 15. With digits 12 and e = -4 the result is 0.00012;
  // with 15 and e = 3 it is 1500.0; with 12345 and e = 3 it is 1234.5. A whole number keeps its
  // ".0" so that it still reads as a float.
  if (e >= -5 && e <= 15) {
    if (e < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-e - 1), '0');
      out.append(digits, static_cast<std::size_t>(n));
    } else if (n <= e + 1) {
      out.append(digits, static_cast<std::size_t>(n));
      out.append(static_cast<std::size_t>(e + 1 - n), '0');
      out += ".0";
    } else {
      out.append(digits, static_cast<std::size_t>(e + 1));
      out.push_back('.');
      out.append(digits + e + 1, static_cast<std::size_t>(n - e - 1));
    }
    return;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, static_cast<std::size_t>(n - 1));
  }
  // The exponent always carries a sign and no padding zeros: 1e+16, 1.5e-7.
  out.push_back('e');
  out.push_back(e < 0 ? '-' : '+');
  append_integer(out, e < 0 ? -e : e);
}

// ---------------------------------------------------------------------------
// Writer

Writer::Writer(bool pretty) : pretty_(pretty) {
  out_.reserve(128);
  empty_.reserve(8);
}

void Writer::newline_indent() {
  out_.push_back('\n');
  out_.append(empty_.size() * 2, ' ');
}

void Writer::before_value() {
  // key() has already written the comma and indentation for this member, so its value follows
  // directly.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;  // the document's own value
  // An array element.
  if (empty_.back()) {
    empty_.back() = false;
  } else {
    out_.push_back(',');
  }
  if (pretty_) newline_indent();
}

void Writer::key(std::string_view k) {
  if (empty_.empty()) return;  // no open object: nothing sensible to write
  if (empty_.back()) {
    empty_.back() = false;
  } else {
    out_.push_back(',');
  }
  if (pretty_) newline_indent();
  append_escaped_string(out_, k);
  out_.push_back(':');
  if (pretty_) out_.push_back(' ');
  after_key_ = true;
}

void Writer::open(char bracket) {
  // Must run before the push: the comma and indentation belong to the parent container, not to the
  // new one.
  before_value();
  out_.push_back(bracket);
  empty_.push_back(true);
}

void Writer::close(char bracket) {
  if (empty_.empty()) return;
  const bool was_empty = empty_.back();
  // Popping first puts the closing bracket at the parent's depth. An empty container gets no line
  // break and stays {} or [] even in the pretty layout.
  empty_.pop_back();
  if (pretty_ && !was_empty) newline_indent();
  out_.push_back(bracket);
}

void Writer::begin_object() { open('{'); }
void Writer::begin_array() { open('['); }
void Writer::end_object() { close('}'); }
void Writer::end_array() { close(']'); }

void Writer::string(std::string_view s) {
  before_value();
  append_escaped_string(out_, s);
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::i64(std::int64_t v) {
  before_value();
  append_integer(out_, v);
}

void Writer::u64(std::uint64_t v) {
  before_value();
  append_integer(out_, v);
}

void Writer::f64(double v) {
  before_value();
  append_f64(out_, v);
}

void Writer::raw(std::string_view json_text) {
  // The text is neither checked nor indented again, so it keeps its own layout inside a pretty
  // document.
  before_value();
  out_.append(json_text);
}

std::string Writer::take() {
  std::string s = std::move(out_);
  // A moved-from string has an unspecified value, so it is cleared before the writer can start
  // another document.
  out_.clear();
  empty_.clear();
  after_key_ = false;
  return s;
}

// ---------------------------------------------------------------------------
// Records

void write_audit_report_members(Writer& w, const AuditReport& r) { write_members(w, r); }

// ---------------------------------------------------------------------------
// Dynamic values

void write_value(Writer& w, const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null: w.null(); return;
    case T::boolean: w.boolean(v.get<bool>()); return;
    // Unsigned numbers have their own case because values above the signed 64-bit maximum would
    // not survive get<std::int64_t>().
    case T::number_unsigned: w.u64(v.get<std::uint64_t>()); return;
    case T::number_integer: w.i64(v.get<std::int64_t>()); return;
    case T::number_float: w.f64(v.get<double>()); return;
    case T::string: w.string(v.get_ref<const std::string&>()); return;
    case T::array:
      w.begin_array();
      for (const auto& e : v) write_value(w, e);
      w.end_array();
      return;
    case T::object: {
      // nlohmann::json keeps its members in a std::map ordered by
      // std::less<std::string>, which compares bytes as unsigned char: byte
      // order of the keys.
      w.begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        write_value(w, it.value());
      }
      w.end_object();
      return;
    }
    case T::binary: {
      // Raw bytes have no JSON form of their own: written as their values.
      w.begin_array();
      for (auto b : v.get_binary()) w.u64(b);
      w.end_array();
      return;
    }
    case T::discarded: w.null(); return;
  }
  w.null();
}

}  // namespace vx::json

namespace vx {

namespace {

// Whether `v` holds a value that has a JSON text form.
bool writable(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::binary:
    case T::discarded: return false;
    case T::array:
    case T::object:
      // One binary or discarded value at any depth makes the whole value unwritable.
      for (const auto& e : v)
        if (!writable(e)) return false;
      return true;
    default: return true;
  }
}

}  // namespace

Result<std::string> audit_report_to_pretty_json(const AuditReport& r) { return json::to_json(r, true); }

Result<std::string> geo_report_to_pretty_json(const GeoReport& g) { return json::to_json(g, true); }

Result<std::string> value_to_pretty_json(const nlohmann::json& v) {
  // Checked before any writing, so a refused value yields an error and no partial text. Non-finite
  // floats pass the check and come out as null.
  if (!writable(v)) return fail(AuditError(JsonError{"value has no JSON text form", 0, 0}));
  json::Writer w(true);
  json::write_value(w, v);
  return w.take();
}

// Has no such check and cannot report failure: binary becomes an array of byte values and
// discarded becomes null.
std::string value_to_compact_json(const nlohmann::json& v) {
  json::Writer w(false);
  json::write_value(w, v);
  return w.take();
}

std::string audit_report_to_compact_json(const AuditReport& r) { return json::to_json(r, false); }

// An empty list gives [].
std::string claims_to_compact_json(const std::vector<Claim>& claims) {
  json::Writer w(false);
  json::write(w, claims);
  return w.take();
}

}  // namespace vx
