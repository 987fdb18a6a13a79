#pragma once
// The audit report and its sections, and the claims read from public
// documents. Plain values; their JSON forms are in json_write / json_read.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vx {

inline constexpr const char* TOOL_NAME = "vantorix-kx";
inline constexpr const char* TOOL_VERSION = "0.2.0";
inline constexpr const char* TECH_METHOD = "zephrine-tech-12";
inline constexpr const char* CONTENT_METHOD = "zephrine-content-1";
inline constexpr const char* GEO_METHOD = "geo-readiness-2026-09";

struct Check {
  bool pass = false;
  std::string detail;
  bool operator==(const Check&) const = default;
};

struct TechReport {
  std::string method = TECH_METHOD;
  std::string url;
  std::int32_t score = 0;
  std::uint8_t passed = 0;
  std::uint8_t max_score = 12;
  double load_time = 0.0;
  std::map<std::string, Check> checks;
  bool operator==(const TechReport&) const = default;
};

struct KeywordHit {
  std::uint64_t count = 0;
  double density = 0.0;
  bool operator==(const KeywordHit&) const = default;
};

struct KeywordPlacement {
  bool in_title = false;
  bool in_h1 = false;
  bool in_content = false;
  bool operator==(const KeywordPlacement&) const = default;
};

struct ContentReport {
  std::string method = CONTENT_METHOD;
  std::uint64_t word_count = 0;
  std::map<std::string, std::vector<std::string>> headings;
  std::uint64_t total_headings = 0;
  double avg_sentence_length = 0.0;
  std::map<std::string, KeywordHit> keyword_density;
  std::map<std::string, KeywordPlacement> keyword_placement;
  std::uint64_t images_total = 0;
  std::uint64_t images_with_alt = 0;
  std::int32_t content_score = 0;
  std::vector<std::string> issues;
  bool operator==(const ContentReport&) const = default;
};

struct GeoReport {
  std::string method = GEO_METHOD;
  std::int32_t score = 0;
  bool ai_bots_access_known = false;
  std::vector<std::string> ai_bots_blocked;
  bool has_llms_txt = false;
  bool json_ld_valid = false;
  std::uint64_t malformed_json_ld = 0;
  std::vector<std::string> schema_types;
  std::vector<std::string> relevant_schema_types;
  std::uint64_t visible_words = 0;
  std::vector<std::string> notes;
  bool operator==(const GeoReport&) const = default;
};

struct PageResult {
  std::string url;
  std::uint16_t status_code = 0;
  double load_time = 0.0;
  std::string title;
  std::uint64_t title_length = 0;
  std::uint64_t meta_desc_length = 0;
  std::uint64_t h1_count = 0;
  std::uint64_t word_count = 0;
  std::uint64_t heading_count = 0;
  std::uint64_t internal_links = 0;
  std::uint64_t external_links = 0;
  std::uint64_t images_total = 0;
  std::uint64_t images_with_alt = 0;
  bool has_canonical = false;
  std::int32_t content_score = 0;
  std::vector<std::string> issues;
  bool operator==(const PageResult&) const = default;
};

struct BrokenLink {
  std::string source_url;
  std::string broken_url;
  std::uint16_t status_code = 0;
  bool operator==(const BrokenLink&) const = default;
};

struct AuditReport {
  std::string tool = TOOL_NAME;
  std::string version = TOOL_VERSION;
  std::string url;
  std::string timestamp;
  TechReport tech;
  ContentReport content;
  GeoReport geo;
  std::uint64_t pages_crawled = 0;
  std::vector<BrokenLink> broken_links;
  std::int32_t avg_content_score = 0;
  std::vector<PageResult> page_results;
  bool operator==(const AuditReport&) const = default;
};

struct Claim {
  std::string key;
  std::string value;
  std::string excerpt;
  std::string source_url;
  bool operator==(const Claim&) const = default;
};

}  // namespace vx
