#include "records/console_analysis.hpp"

namespace vx::json {

void write_citability_report(Writer& w, const CitabilityReport& r) {
  w.begin_object();
  write_string_field(w, "file", r.file);
  write_u64_field(w, "score", r.score);
  write_u64_field(w, "max", r.max);
  write_bool_field(w, "ready", r.ready);
  write_string_array_field(w, "flags", r.flags);
  write_bool_field(w, "lag", r.lag);
  write_bool_field(w, "has_sources", r.has_sources);
  write_bool_field(w, "has_tldr", r.has_tldr);
  write_bool_field(w, "has_article_schema", r.has_article_schema);
  write_bool_field(w, "has_faq_schema", r.has_faq_schema);
  write_bool_field(w, "has_faq_visible", r.has_faq_visible);
  w.end_object();
}

void write_citability_summary(Writer& w, const CitabilitySummary& s) {
  w.begin_object();
  write_u64_field(w, "blogs", s.blogs);
  write_f64_field(w, "avg_score", s.avg_score);
  write_u64_field(w, "ready_ge_8", s.ready_ge_8);
  write_u64_field(w, "missing_sources", s.missing_sources);
  write_u64_field(w, "missing_tldr", s.missing_tldr);
  write_u64_field(w, "missing_article_schema", s.missing_article_schema);
  write_u64_field(w, "faq_visible_no_schema", s.faq_visible_no_schema);
  write_u64_field(w, "schema_lag_residue", s.schema_lag_residue);
  w.end_object();
}

void write_contradiction(Writer& w, const Contradiction& c) {
  w.begin_object();
  write_string_field(w, "key", c.key);
  w.key("values");
  w.begin_array();
  for (const auto& [version, source] : c.values) {
    w.begin_array();
    w.string(version);
    w.string(source);
    w.end_array();
  }
  w.end_array();
  write_string_field(w, "note", c.note);
  w.end_object();
}

void write_contradictions(Writer& w, const std::vector<Contradiction>& list) {
  w.key("contradictions");
  w.begin_array();
  for (const auto& c : list) write_contradiction(w, c);
  w.end_array();
}

void write_checklist_item(Writer& w, const ChecklistItem& item) {
  w.begin_object();
  write_string_field(w, "check", item.check);
  write_bool_field(w, "ok", item.ok);
  write_string_field(w, "detail", item.detail);
  write_string_field(w, "impact", item.impact);
  if (item.scored) write_bool_field(w, "scored", *item.scored);
  w.end_object();
}

}  // namespace vx::json

namespace vx {

Result<std::string> write_citability_json(const CitabilityBatch& batch) {
  json::Writer w(true);
  w.begin_object();
  w.key("summary");
  json::write_citability_summary(w, batch.summary);
  w.key("articles");
  w.begin_array();
  for (const auto& r : batch.articles) json::write_citability_report(w, r);
  w.end_array();
  w.end_object();
  return w.take();
}

Result<std::string> write_geo_kit_json(const GeoKitReport& kit) {
  json::Writer w(true);
  w.begin_object();
  json::write_bool_field(w, "success", kit.success);
  json::write_string_field(w, "url", kit.url);
  json::write_string_field(w, "site_name", kit.site_name);
  w.key("robots");
  w.begin_object();
  json::write_bool_field(w, "robots_txt_found", kit.robots.robots_txt_found);
  w.key("bots");
  w.begin_object();
  for (const auto& bot : kit.robots.bots) json::write_string_field(w, bot.name, bot.verdict);
  w.end_object();
  json::write_bool_field(w, "all_allowed", kit.robots.all_allowed);
  w.end_object();
  w.key("checklist");
  w.begin_array();
  for (const auto& item : kit.checklist) json::write_checklist_item(w, item);
  w.end_array();
  json::write_i64_field(w, "score_kit", kit.score_kit);
  json::write_string_field(w, "score_type", kit.score_type);
  json::write_string_field(w, "llms_txt", kit.llms_txt);
  w.key("schemas");
  w.begin_object();
  json::write_string_field(w, "organization", kit.schemas.organization);
  json::write_string_field(w, "webpage", kit.schemas.webpage);
  json::write_string_field(w, "breadcrumb", kit.schemas.breadcrumb);
  w.end_object();
  json::write_string_field(w, "generated_at", kit.generated_at);
  json::write_u64_field(w, "llm_calls", kit.llm_calls);
  w.end_object();
  return w.take();
}

Result<std::string> write_failure_json(const GeoKitFailure& failure) {
  json::Writer w(true);
  w.begin_object();
  json::write_bool_field(w, "success", failure.success);
  json::write_string_field(w, "error", failure.error);
  w.end_object();
  return w.take();
}

}  // namespace vx
