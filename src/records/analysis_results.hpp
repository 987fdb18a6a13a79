#pragma once
// Results of the article citability check, of the claim comparison and of the
// GEO kit: plain values, built by the page analysis and printed by the console
// writers of console_analysis.hpp.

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

struct CitabilityBatch {
  CitabilitySummary summary;
  std::vector<CitabilityReport> articles;
  bool operator==(const CitabilityBatch&) const = default;
};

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

struct ChecklistItem {
  std::string check;
  bool ok = false;
  std::string detail;
  std::string impact;
  std::optional<bool> scored;  // absent: counts toward the kit's score
  bool operator==(const ChecklistItem&) const = default;
};

// The three JSON-LD blocks, each wrapped in its script element.
struct KitSchemas {
  std::string organization;
  std::string webpage;
  std::string breadcrumb;
  bool operator==(const KitSchemas&) const = default;
};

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

// A GEO kit that could not be built.
struct GeoKitFailure {
  bool success = false;
  std::string error;
  std::optional<std::string> reason;
  bool operator==(const GeoKitFailure&) const = default;
};

}  // namespace vx
