#pragma once
// The GEO kit of a typed address: the page, /llms.txt and /robots.txt fetched
// one after the other through a page fetcher, then the kit built from them.

#include <optional>
#include <string>
#include <string_view>

#include "product/page_audit.hpp"
#include "records/analysis_results.hpp"

namespace vx {

// The example site address shown in the GEO kit's error messages.
inline constexpr std::string_view GEO_KIT_EXAMPLE_SITE = "www.example.com";

// Budgets of the kit's three fetches, and their byte cap.
inline constexpr std::uint64_t KIT_PAGE_BUDGET_SECS = 12;
inline constexpr std::uint64_t KIT_LLMS_BUDGET_SECS = 6;
inline constexpr std::uint64_t KIT_ROBOTS_BUDGET_SECS = 8;
inline constexpr std::uint64_t KIT_CAP = 2 * 1024 * 1024;

// "URL invalide (format : https://www.example.com)".
std::string geo_kit_invalid_url_message();
// "Site injoignable — vérifiez le format de votre URL (https://www.example.com)".
std::string geo_kit_unreachable_message();

// The URL the kit works on: trimmed, "https://" put in front unless it
// begins with "http://" or "https://".
std::string geo_kit_url(std::string_view typed);

// The kit, or why it could not be built (exactly one of the two is set).
struct GeoKitOutcome {
  std::optional<GeoKitReport> report;
  std::optional<GeoKitFailure> failure;
};

// The kit of `typed`. An address without a host holding a "." fails before
// any fetch; an unreachable page, or one answering 400 or more, fails too.
// A failed /llms.txt or /robots.txt fetch counts as a missing file.
GeoKitOutcome geo_kit_through(PageFetcher& fetcher, std::string_view typed);

}  // namespace vx
