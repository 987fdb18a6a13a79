#pragma once
// The GEO readiness score ("geo-readiness-2026-09"): how ready one page is to
// be read and cited by AI answer engines.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/document.hpp"
#include "analysis/site_probes.hpp"
#include "records/report.hpp"

namespace vx {

// One group of a robots file.
struct RobotsGroup {
  std::vector<std::string> agents;  // ASCII-lower-cased
  std::vector<std::string> disallow;
  std::vector<std::string> allow;
  bool operator==(const RobotsGroup&) const = default;
};

// The AI crawlers whose access is judged, in this order.
inline constexpr std::array<const char*, 9> AI_BOT_AGENTS = {
    "GPTBot", "ClaudeBot", "Google-Extended", "PerplexityBot", "Bingbot",
    "Applebot", "CCBot", "anthropic-ai", "ChatGPT-User"};

// The structured-data types that earn points.
inline constexpr std::array<const char*, 15> RELEVANT_SCHEMA_TYPES = {
    "Article", "BlogPosting", "NewsArticle", "FAQPage", "HowTo", "QAPage", "Person", "Organization",
    "LocalBusiness", "WebSite", "Product", "SoftwareApplication", "Review", "Dataset", "BreadcrumbList"};

// Scores the page at `url` (its final URL). Never fails.
GeoReport geo_readiness(std::string_view url, const Document& doc, SiteProbes probes);

// The groups of a robots file.
std::vector<RobotsGroup> parse_robots(std::string_view body);

// The AI_BOT_AGENTS names that the groups block for the page path, in table order.
std::vector<std::string> match_ai_bots(const std::vector<RobotsGroup>& groups, std::string_view path);

// Appends to `nodes` the JSON-LD node objects found in `value`.
void collect_jsonld_types(nlohmann::json value, std::vector<nlohmann::json>& nodes);

// The path of a URL as the URL Standard serialises it (percent-encoded,
// without query or fragment); "/" when the URL does not parse.
std::string url_path(std::string_view url);

}  // namespace vx
