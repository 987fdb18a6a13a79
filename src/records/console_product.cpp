#include "records/console_product.hpp"

namespace vx {

namespace json {

void write_snapshot(Writer& w, const Snapshot& s) {
  w.begin_object();
  write_i64_field(w, "id", s.id);
  write_i64_field(w, "site_id", s.site_id);
  write_string_field(w, "rule_version", s.rule_version);
  write_string_field(w, "created_at", s.created_at);
  write_i64_field(w, "tech_score", s.tech_score);
  write_i64_field(w, "content_score", s.content_score);
  write_i64_field(w, "geo_score", s.geo_score);
  w.end_object();
}

void write_snapshot_field(Writer& w, std::string_view key, const std::optional<Snapshot>& s) {
  w.key(key);
  if (s) {
    write_snapshot(w, *s);
  } else {
    w.null();
  }
}

void write_change(Writer& w, const Change& c) {
  w.begin_object();
  write_string_field(w, "kind", change_kind_json(c.kind));
  write_string_field(w, "url", c.url);
  write_string_field(w, "field", c.field);
  write_string_field(w, "before", c.before);
  write_string_field(w, "after", c.after);
  write_string_field(w, "note", c.note);
  w.end_object();
}

}  // namespace json

Result<std::string> write_audit_outcome_json(const AuditOutcome& o) {
  json::Writer w(true);
  w.begin_object();
  w.key("site");
  w.begin_object();
  json::write_i64_field(w, "id", o.site.id);
  json::write_string_field(w, "name", o.site.name);
  json::write_string_field(w, "origin", o.site.origin);
  json::write_string_array_field(w, "important", o.site.important);
  json::write_string_field(w, "created_at", o.site.created_at);
  w.end_object();
  json::write_i64_field(w, "snapshot_id", o.snapshot_id);
  json::write_i64_field(w, "tech_score", o.tech_score);
  json::write_i64_field(w, "content_score", o.content_score);
  json::write_i64_field(w, "geo_score", o.geo_score);
  json::write_u64_field(w, "pages", o.pages);
  json::write_contradictions(w, o.contradictions);
  w.end_object();
  return w.take();
}

Result<std::string> write_diff_json(const SnapshotDiff& d) {
  json::Writer w(true);
  w.begin_object();
  json::write_bool_field(w, "comparable", d.comparable);
  json::write_snapshot_field(w, "previous", d.previous);
  json::write_snapshot_field(w, "current", d.current);
  w.key("changes");
  w.begin_array();
  for (const auto& c : d.changes) json::write_change(w, c);
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace vx
