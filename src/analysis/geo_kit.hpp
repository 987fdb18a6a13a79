#pragma once
// The GEO kit of one page: AI-crawler verdicts of the robots file, a checklist
// with a heuristic score, a proposed llms.txt, three JSON-LD blocks ready to
// paste, and the kit's console text and JSON value.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/analysis_results.hpp"
#include "records/error.hpp"
#include "records/result.hpp"

namespace vx {

inline constexpr const char* KIT_BOT_AGENTS[] = {
    "GPTBot", "ChatGPT-User", "ClaudeBot", "Claude-Web", "anthropic-ai",
    "PerplexityBot", "Google-Extended", "CCBot", "Bytespider",
};

// (scheme lower-cased, authority as written) of a URL text; both empty when
// the text holds no "://".
std::pair<std::string, std::string> split_origin(std::string_view url);

// Builds the kit of a page already fetched. `robots` is the body of
// /robots.txt when it answered 200. Never fails.
GeoKitReport build_geo_kit(std::string_view url, std::string_view html, bool llms_found,
                           const std::optional<std::string>& robots);
// The same with a given build time (the kit reads the clock once).
GeoKitReport build_geo_kit_at(std::string_view url, std::string_view html, bool llms_found,
                              const std::optional<std::string>& robots,
                              std::chrono::system_clock::time_point now);

// The dashboard's JSON value of the kit (objects in ascending byte order of keys).
Result<nlohmann::json> geo_kit_json(GeoKitReport report);
// The console text of the kit, complete with its line ends.
std::string print_geo_kit(const GeoKitReport& report);
GeoKitFailure geo_kit_failure(std::string_view message, std::optional<std::string> reason);

// --- Parts of the build, exposed for their own use and tests ---

// The robots-file verdict for the nine AI crawlers.
KitRobots kit_robots(const std::optional<std::string>& robots);

// The site name from og:site_name content / title / page host.
std::string kit_site_name(const std::optional<std::string>& og_site_name,
                          const std::optional<std::string>& title, std::string_view page_host);

// One element of the breadcrumb trail.
struct BreadcrumbItem {
  std::uint32_t position = 0;
  std::string name;
  std::string item;
};

// The three JSON-LD blocks, each a script element around one-space-indented
// JSON. Every "</" inside the JSON is written "<\/" so that page texts cannot
// close the script element.
std::string organization_json_ld(std::string_view organization_id, std::string_view name,
                                 std::string_view home_url, const std::optional<std::string>& description,
                                 const std::optional<std::string>& logo);
std::string page_json_ld(std::string_view url, std::string_view name, std::string_view date_modified,
                         std::string_view organization_id);
std::string breadcrumb_json_ld(const std::vector<BreadcrumbItem>& items);

}  // namespace vx
