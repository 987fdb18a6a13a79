#pragma once
// Results of the article citability check, of the claim comparison and of the
// GEO kit: plain values, built by the page analysis and printed by the console
// writers of console_analysis.hpp. Each record with a JSON form is followed
// by its description (`map_json`, see report.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx {

// The judgement of one article: ten checks of one point each.
struct CitabilityReport {
  std::string file;  // the caller's label: a file name or a URL
  std::uint32_t score = 0;
  std::uint32_t max = 10;
  bool ready = false;
  std::vector<std::string> flags;  // what is missing, in check order
  bool lag = false;
  bool has_sources = false;
  bool has_tldr = false;
  bool has_article_schema = false;
  bool has_faq_schema = false;
  bool has_faq_visible = false;
  bool operator==(const CitabilityReport&) const = default;
};

template <class IO>
void map_json(IO& io, CitabilityReport& r) {
  io.record("CitabilityReport");
  io.member("file", r.file);
  io.member("score", r.score);
  io.member("max", r.max);
  io.member("ready", r.ready);
  io.member("flags", r.flags);
  io.member("lag", r.lag);
  io.member("has_sources", r.has_sources);
  io.member("has_tldr", r.has_tldr);
  io.member("has_article_schema", r.has_article_schema);
  io.member("has_faq_schema", r.has_faq_schema);
  io.member("has_faq_visible", r.has_faq_visible);
}

// Figures over a batch of articles.
struct CitabilitySummary {
  std::uint64_t blogs = 0;
  double avg_score = 0.0;
  std::uint64_t ready_ge_8 = 0;
  std::uint64_t missing_sources = 0;
  std::uint64_t missing_tldr = 0;
  std::uint64_t missing_article_schema = 0;
  std::uint64_t faq_visible_no_schema = 0;
  std::uint64_t schema_lag_residue = 0;
  bool operator==(const CitabilitySummary&) const = default;
};

template <class IO>
void map_json(IO& io, CitabilitySummary& r) {
  io.record("CitabilitySummary");
  io.member("blogs", r.blogs);
  io.member("avg_score", r.avg_score);
  io.member("ready_ge_8", r.ready_ge_8);
  io.member("missing_sources", r.missing_sources);
  io.member("missing_tldr", r.missing_tldr);
  io.member("missing_article_schema", r.missing_article_schema);
  io.member("faq_visible_no_schema", r.faq_visible_no_schema);
  io.member("schema_lag_residue", r.schema_lag_residue);
}

struct CitabilityBatch {
  CitabilitySummary summary;
  std::vector<CitabilityReport> articles;
  bool operator==(const CitabilityBatch&) const = default;
};

template <class IO>
void map_json(IO& io, CitabilityBatch& r) {
  io.record("CitabilityBatch");
  io.member("summary", r.summary);
  io.member("articles", r.articles);
}

inline constexpr const char* CONTRADICTION_NOTE =
    "Deux sources publiques donnent des versions différentes. Vantorix constate l'écart ; il n'en "
    "déduit pas un effet trafic.";

// One claim key on which the public documents disagree: one (version, source
// URL) pair per distinct version, in ascending byte order of the version.
struct Contradiction {
  std::string key;
  std::vector<std::pair<std::string, std::string>> values;
  std::string note = CONTRADICTION_NOTE;
  bool operator==(const Contradiction&) const = default;
};

template <class IO>
void map_json(IO& io, Contradiction& r) {
  io.record("Contradiction");
  io.member("key", r.key);
  io.member("values", r.values);
  io.member("note", r.note);
}

// The verdict of the robots file for one AI crawler.
struct BotAccess {
  std::string name;
  std::string verdict;  // "allowed" or "blocked"
  bool operator==(const BotAccess&) const = default;
};

struct KitRobots {
  bool robots_txt_found = false;
  std::vector<BotAccess> bots;
  bool all_allowed = true;
  bool operator==(const KitRobots&) const = default;
};

template <class IO>
void map_json(IO& io, KitRobots& r) {
  io.record("KitRobots");
  io.member("robots_txt_found", r.robots_txt_found);
  // One member a bot, its name as the key and its verdict as the value.
  io.keyed("bots", r.bots, &BotAccess::name, &BotAccess::verdict);
  io.member("all_allowed", r.all_allowed);
}

struct ChecklistItem {
  std::string check;
  bool ok = false;
  std::string detail;
  std::string impact;
  std::optional<bool> scored;  // absent: counts toward the kit's score
  bool operator==(const ChecklistItem&) const = default;
};

template <class IO>
void map_json(IO& io, ChecklistItem& r) {
  io.record("ChecklistItem");
  io.member("check", r.check);
  io.member("ok", r.ok);
  io.member("detail", r.detail);
  io.member("impact", r.impact);
  io.optional_member("scored", r.scored);
}

// The three JSON-LD blocks, each wrapped in its script element.
struct KitSchemas {
  std::string organization;
  std::string webpage;
  std::string breadcrumb;
  bool operator==(const KitSchemas&) const = default;
};

template <class IO>
void map_json(IO& io, KitSchemas& r) {
  io.record("KitSchemas");
  io.member("organization", r.organization);
  io.member("webpage", r.webpage);
  io.member("breadcrumb", r.breadcrumb);
}

inline constexpr const char* KIT_SCORE_TYPE = "heuristic_technical_readiness";

// The GEO kit of one page.
struct GeoKitReport {
  bool success = true;
  std::string url;
  std::string site_name;
  KitRobots robots;
  std::vector<ChecklistItem> checklist;
  std::int64_t score_kit = 0;
  std::string score_type = KIT_SCORE_TYPE;
  std::string llms_txt;
  KitSchemas schemas;
  std::string generated_at;
  std::uint32_t llm_calls = 0;
  bool operator==(const GeoKitReport&) const = default;
};

template <class IO>
void map_json(IO& io, GeoKitReport& r) {
  io.record("GeoKitReport");
  io.member("success", r.success);
  io.member("url", r.url);
  io.member("site_name", r.site_name);
  io.member("robots", r.robots);
  io.member("checklist", r.checklist);
  io.member("score_kit", r.score_kit);
  io.member("score_type", r.score_type);
  io.member("llms_txt", r.llms_txt);
  io.member("schemas", r.schemas);
  io.member("generated_at", r.generated_at);
  io.member("llm_calls", r.llm_calls);
}

// A GEO kit that could not be built.
struct GeoKitFailure {
  bool success = false;
  std::string error;
  std::optional<std::string> reason;
  bool operator==(const GeoKitFailure&) const = default;
};

template <class IO>
void map_json(IO& io, GeoKitFailure& r) {
  io.record("GeoKitFailure");
  io.member("success", r.success);
  io.member("error", r.error);
  io.member("reason", r.reason);
}

}  // namespace vx
