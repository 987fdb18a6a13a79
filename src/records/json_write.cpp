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
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

void append_escaped_string(std::string& out, std::string_view s) {
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  for (; p != end; ++p) {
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
    if (*p == '-' || *p == '+') ++p;
    std::from_chars(p, end, e);
    if (neg) e = -e;
  }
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

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  empty_.push_back(true);
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  empty_.push_back(true);
}

void Writer::end_object() {
  if (empty_.empty()) return;
  const bool was_empty = empty_.back();
  empty_.pop_back();
  if (pretty_ && !was_empty) newline_indent();
  out_.push_back('}');
}

void Writer::end_array() {
  if (empty_.empty()) return;
  const bool was_empty = empty_.back();
  empty_.pop_back();
  if (pretty_ && !was_empty) newline_indent();
  out_.push_back(']');
}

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
  before_value();
  out_.append(json_text);
}

std::string Writer::take() {
  std::string s = std::move(out_);
  out_.clear();
  empty_.clear();
  after_key_ = false;
  return s;
}

// ---------------------------------------------------------------------------
// Member writers

void write_f64_field(Writer& w, std::string_view key, double v) {
  w.key(key);
  w.f64(v);
}

void write_bool_field(Writer& w, std::string_view key, bool v) {
  w.key(key);
  w.boolean(v);
}

void write_i64_field(Writer& w, std::string_view key, std::int64_t v) {
  w.key(key);
  w.i64(v);
}

void write_u64_field(Writer& w, std::string_view key, std::uint64_t v) {
  w.key(key);
  w.u64(v);
}

void write_string_field(Writer& w, std::string_view key, std::string_view v) {
  w.key(key);
  w.string(v);
}

void write_string_array_field(Writer& w, std::string_view key, const std::vector<std::string>& v) {
  w.key(key);
  w.begin_array();
  for (const auto& s : v) w.string(s);
  w.end_array();
}

void write_broken_link(Writer& w, const BrokenLink& b) {
  w.begin_object();
  write_string_field(w, "source_url", b.source_url);
  write_string_field(w, "broken_url", b.broken_url);
  write_u64_field(w, "status_code", b.status_code);
  w.end_object();
}

void write_broken_links_field(Writer& w, const std::vector<BrokenLink>& links) {
  w.key("broken_links");
  w.begin_array();
  for (const auto& b : links) write_broken_link(w, b);
  w.end_array();
}

// ---------------------------------------------------------------------------
// Record writers

void write_tech_report(Writer& w, const TechReport& t) {
  w.begin_object();
  write_string_field(w, "method", t.method);
  write_string_field(w, "url", t.url);
  write_i64_field(w, "score", t.score);
  write_u64_field(w, "passed", t.passed);
  write_u64_field(w, "max_score", t.max_score);
  write_f64_field(w, "load_time", t.load_time);
  w.key("checks");
  w.begin_object();
  for (const auto& [name, check] : t.checks) {
    w.key(name);
    w.begin_object();
    write_bool_field(w, "pass", check.pass);
    write_string_field(w, "detail", check.detail);
    w.end_object();
  }
  w.end_object();
  w.end_object();
}

void write_content_report(Writer& w, const ContentReport& c) {
  w.begin_object();
  write_string_field(w, "method", c.method);
  write_u64_field(w, "word_count", c.word_count);
  w.key("headings");
  w.begin_object();
  for (const auto& [level, texts] : c.headings) write_string_array_field(w, level, texts);
  w.end_object();
  write_u64_field(w, "total_headings", c.total_headings);
  write_f64_field(w, "avg_sentence_length", c.avg_sentence_length);
  w.key("keyword_density");
  w.begin_object();
  for (const auto& [kw, hit] : c.keyword_density) {
    w.key(kw);
    w.begin_object();
    write_u64_field(w, "count", hit.count);
    write_f64_field(w, "density", hit.density);
    w.end_object();
  }
  w.end_object();
  w.key("keyword_placement");
  w.begin_object();
  for (const auto& [kw, pl] : c.keyword_placement) {
    w.key(kw);
    w.begin_object();
    write_bool_field(w, "in_title", pl.in_title);
    write_bool_field(w, "in_h1", pl.in_h1);
    write_bool_field(w, "in_content", pl.in_content);
    w.end_object();
  }
  w.end_object();
  write_u64_field(w, "images_total", c.images_total);
  write_u64_field(w, "images_with_alt", c.images_with_alt);
  write_i64_field(w, "content_score", c.content_score);
  write_string_array_field(w, "issues", c.issues);
  w.end_object();
}

void write_geo_report(Writer& w, const GeoReport& g) {
  w.begin_object();
  write_string_field(w, "method", g.method);
  write_i64_field(w, "score", g.score);
  write_bool_field(w, "ai_bots_access_known", g.ai_bots_access_known);
  write_string_array_field(w, "ai_bots_blocked", g.ai_bots_blocked);
  write_bool_field(w, "has_llms_txt", g.has_llms_txt);
  write_bool_field(w, "json_ld_valid", g.json_ld_valid);
  write_u64_field(w, "malformed_json_ld", g.malformed_json_ld);
  write_string_array_field(w, "schema_types", g.schema_types);
  write_string_array_field(w, "relevant_schema_types", g.relevant_schema_types);
  write_u64_field(w, "visible_words", g.visible_words);
  write_string_array_field(w, "notes", g.notes);
  w.end_object();
}

void write_page_result(Writer& w, const PageResult& p) {
  w.begin_object();
  write_string_field(w, "url", p.url);
  write_u64_field(w, "status_code", p.status_code);
  write_f64_field(w, "load_time", p.load_time);
  write_string_field(w, "title", p.title);
  write_u64_field(w, "title_length", p.title_length);
  write_u64_field(w, "meta_desc_length", p.meta_desc_length);
  write_u64_field(w, "h1_count", p.h1_count);
  write_u64_field(w, "word_count", p.word_count);
  write_u64_field(w, "heading_count", p.heading_count);
  write_u64_field(w, "internal_links", p.internal_links);
  write_u64_field(w, "external_links", p.external_links);
  write_u64_field(w, "images_total", p.images_total);
  write_u64_field(w, "images_with_alt", p.images_with_alt);
  write_bool_field(w, "has_canonical", p.has_canonical);
  write_i64_field(w, "content_score", p.content_score);
  write_string_array_field(w, "issues", p.issues);
  w.end_object();
}

void write_audit_report_members(Writer& w, const AuditReport& r) {
  write_string_field(w, "tool", r.tool);
  write_string_field(w, "version", r.version);
  write_string_field(w, "url", r.url);
  write_string_field(w, "timestamp", r.timestamp);
  w.key("tech");
  write_tech_report(w, r.tech);
  w.key("content");
  write_content_report(w, r.content);
  w.key("geo");
  write_geo_report(w, r.geo);
  write_u64_field(w, "pages_crawled", r.pages_crawled);
  write_broken_links_field(w, r.broken_links);
  write_i64_field(w, "avg_content_score", r.avg_content_score);
  w.key("page_results");
  w.begin_array();
  for (const auto& p : r.page_results) write_page_result(w, p);
  w.end_array();
}

void write_audit_report(Writer& w, const AuditReport& r) {
  w.begin_object();
  write_audit_report_members(w, r);
  w.end_object();
}

void write_audit_report_pretty(Writer& w, const AuditReport& r) { write_audit_report(w, r); }

void write_claim(Writer& w, const Claim& c) {
  w.begin_object();
  write_string_field(w, "key", c.key);
  write_string_field(w, "value", c.value);
  write_string_field(w, "excerpt", c.excerpt);
  write_string_field(w, "source_url", c.source_url);
  w.end_object();
}

void write_claims(Writer& w, const std::vector<Claim>& claims) {
  w.begin_array();
  for (const auto& c : claims) write_claim(w, c);
  w.end_array();
}

// ---------------------------------------------------------------------------
// Dynamic values

void write_value(Writer& w, const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null: w.null(); return;
    case T::boolean: w.boolean(v.get<bool>()); return;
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
      for (const auto& e : v)
        if (!writable(e)) return false;
      return true;
    default: return true;
  }
}

}  // namespace

Result<std::string> audit_report_to_pretty_json(const AuditReport& r) {
  json::Writer w(true);
  json::write_audit_report_pretty(w, r);
  return w.take();
}

Result<std::string> geo_report_to_pretty_json(const GeoReport& g) {
  json::Writer w(true);
  json::write_geo_report(w, g);
  return w.take();
}

Result<std::string> value_to_pretty_json(const nlohmann::json& v) {
  if (!writable(v)) return fail(AuditError(JsonError{"value has no JSON text form", 0, 0}));
  json::Writer w(true);
  json::write_value(w, v);
  return w.take();
}

std::string value_to_compact_json(const nlohmann::json& v) {
  json::Writer w(false);
  json::write_value(w, v);
  return w.take();
}

std::string audit_report_to_compact_json(const AuditReport& r) {
  json::Writer w(false);
  json::write_audit_report(w, r);
  return w.take();
}

std::string claims_to_compact_json(const std::vector<Claim>& claims) {
  json::Writer w(false);
  json::write_claims(w, claims);
  return w.take();
}

}  // namespace vx
