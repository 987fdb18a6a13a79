#pragma once
// JSON text output: the one writer for every JSON text the system produces
// (audit records, claims, and dynamic values held in nlohmann::json, which is
// used only as a container and never to print).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/report.hpp"
#include "records/result.hpp"
#include "records/error.hpp"

namespace vx::json {

// Low-level writer with two layouts: pretty (two-space indentation, one member
// or element per line, ": " after keys) and compact (no whitespace at all).
class Writer {
 public:
  explicit Writer(bool pretty);  // buffer reserved at 128 bytes

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);  // next member's key (then exactly one value call)
  void string(std::string_view s);
  void boolean(bool b);
  void null();
  void i64(std::int64_t v);
  void u64(std::uint64_t v);
  void f64(double v);  // float form; null when not finite
  // Inserts an already formed JSON value (compact text) as the next value.
  void raw(std::string_view json_text);

  bool pretty() const { return pretty_; }
  const std::string& str() const { return out_; }
  std::string take();

 private:
  void before_value();
  void newline_indent();

  std::string out_;
  bool pretty_;
  // One entry per open container: true while it is still empty.
  std::vector<bool> empty_;
  bool after_key_ = false;
};

void append_escaped_string(std::string& out, std::string_view s);  // with the quotes
void append_f64(std::string& out, double v);                        // float form ("null" when not finite)

// Member writers shared by the other console writers.
void write_f64_field(Writer&, std::string_view key, double v);
void write_bool_field(Writer&, std::string_view key, bool v);
void write_i64_field(Writer&, std::string_view key, std::int64_t v);
void write_u64_field(Writer&, std::string_view key, std::uint64_t v);
void write_string_field(Writer&, std::string_view key, std::string_view v);
void write_string_array_field(Writer&, std::string_view key, const std::vector<std::string>& v);
void write_broken_links_field(Writer&, const std::vector<BrokenLink>&);  // "broken_links": [...]

// Record writers usable inside a larger document.
void write_audit_report(Writer&, const AuditReport&);  // the object
void write_audit_report_pretty(Writer&, const AuditReport&);  // the same, named for the console writer
void write_audit_report_members(Writer&, const AuditReport&);  // its members, inside an open object
void write_tech_report(Writer&, const TechReport&);
void write_content_report(Writer&, const ContentReport&);
void write_geo_report(Writer&, const GeoReport&);
void write_page_result(Writer&, const PageResult&);
void write_broken_link(Writer&, const BrokenLink&);
void write_claim(Writer&, const Claim&);
void write_claims(Writer&, const std::vector<Claim>&);  // array of claim objects

// Dynamic values (objects are written in ascending byte order of keys).
void write_value(Writer&, const nlohmann::json& v);

}  // namespace vx::json

namespace vx {

Result<std::string> audit_report_to_pretty_json(const AuditReport&);
Result<std::string> geo_report_to_pretty_json(const GeoReport&);
Result<std::string> value_to_pretty_json(const nlohmann::json&);
std::string value_to_compact_json(const nlohmann::json&);
std::string audit_report_to_compact_json(const AuditReport&);   // for the report_json column
std::string claims_to_compact_json(const std::vector<Claim>&);  // for the claims_json column

}  // namespace vx
