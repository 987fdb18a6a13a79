#pragma once
// JSON text output: the one writer for every JSON text the system produces
// (audit records, claims, and dynamic values held in nlohmann::json, which is
// used only as a container and never to print).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  bool pretty_;
  // One entry per open container: true while it is still empty.
  std::vector<bool> empty_;
  bool after_key_ = false;
};

void append_escaped_string(std::string& out, std::string_view s);  // with the quotes
void append_f64(std::string& out, double v);                        // float form ("null" when not finite)

// ---------------------------------------------------------------------------
// Records. A record is a type with a description `map_json(io, record)` (see
// report.hpp) that calls, in the JSON order of the members:
//   io.record(name)             the record's name, for the reader's messages
//   io.member(key, field)       a member whose form follows from its type:
//                               text, boolean, integer (signed or not), float,
//                               std::optional (null when absent), a pair (an
//                               array of two), a list, a map with text keys
//                               (an object), or another record (an object)
//   io.member(key, field, text) an enumeration written as the text `text(field)`
//   io.optional_member(key, field)
//                               a member that may be missing: the reader takes
//                               the field's default then (such members come
//                               after the others); the writer leaves out an
//                               absent std::optional and writes anything else
//   io.keyed(key, list, &E::k, &E::v)
//                               a list written as an object: one member an
//                               element, key `e.*k` and value `e.*v`
// The writer below and the strict reader (json_read.cpp) both walk it.

template <class T>
void write(Writer&, const T&);

// What an io that writes does with a member that may be missing: it leaves
// out an absent std::optional and writes anything else through the io's own
// member().
template <class IO>
class WritesPresentMembers {
 public:
  template <class T>
  void optional_member(std::string_view key, const T& v) {
    if constexpr (requires { v.has_value(); *v; }) {
      if (v) static_cast<IO&>(*this).member(key, *v);
    } else {
      static_cast<IO&>(*this).member(key, v);
    }
  }
};

// The `io` of the descriptions that writes each member.
class MemberWriter : public WritesPresentMembers<MemberWriter> {
 public:
  explicit MemberWriter(Writer& w) : w_(w) {}

  void record(std::string_view) {}
  template <class T>
  void member(std::string_view key, const T& v) {
    w_.key(key);
    write(w_, v);
  }
  template <class E, class F>
  void member(std::string_view key, const E& v, F text) {
    w_.key(key);
    w_.string(text(v));
  }
  template <class E, class K, class V>
  void keyed(std::string_view key, const std::vector<E>& list, K E::*k, V E::*v) {
    w_.key(key);
    w_.begin_object();
    for (const auto& e : list) member(e.*k, e.*v);
    w_.end_object();
  }

 private:
  Writer& w_;
};

// Whether `T` has a description.
template <class T>
concept Record = requires(T& r, MemberWriter& io) { map_json(io, r); };

// The members of record `r`, inside an open object.
template <Record R>
void write_members(Writer& w, const R& r) {
  MemberWriter io(w);
  map_json(io, const_cast<R&>(r));  // the writer only reads
}

template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

// Any value a description may hold, by its kind.
template <class T>
void write(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.i64(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.u64(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.f64(v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    w.string(v);
  } else if constexpr (Record<T>) {
    w.begin_object();
    write_members(w, v);
    w.end_object();
  } else if constexpr (IsPair<T>::value) {
    w.begin_array();
    write(w, v.first);
    write(w, v.second);
    w.end_array();
  } else if constexpr (requires { v.has_value(); *v; }) {  // std::optional
    if (v) {
      write(w, *v);
    } else {
      w.null();
    }
  } else if constexpr (requires { typename T::mapped_type; }) {  // a map with text keys
    w.begin_object();
    for (const auto& [key, value] : v) {
      w.key(key);
      write(w, value);
    }
    w.end_object();
  } else {  // a list
    w.begin_array();
    for (const auto& e : v) write(w, e);
    w.end_array();
  }
}

// The record's document in the pretty or the compact layout.
template <Record R>
std::string to_json(const R& r, bool pretty) {
  Writer w(pretty);
  write(w, r);
  return w.take();
}

// The members of an audit report inside an open object (the export adds its
// own members after them).
void write_audit_report_members(Writer&, const AuditReport&);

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
