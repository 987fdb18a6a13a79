#pragma once
// The audit of a portfolio site into one stored snapshot.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fetch/http_client.hpp"
#include "records/product_results.hpp"
#include "records/result.hpp"
#include "store/db.hpp"

namespace vx {

inline constexpr std::size_t MAX_OBSERVED_PAGES = 20;
inline constexpr std::uint64_t OBSERVATION_BUDGET_SECS = 12;
inline constexpr std::uint64_t OBSERVATION_CAP = 2 * 1024 * 1024;

// The URLs a site audit observes: the origin as stored and each important
// page (kept when it begins with "http", else joined to the origin and
// dropped when that fails), sorted byte-wise without duplicates.
std::vector<std::string> site_audit_urls(const Site& site);

// Number of pieces of `text` between runs of Unicode white space.
std::uint64_t count_white_space_words(std::string_view text);

// Audits the home page, observes up to 20 pages of the site, finds the
// contradictions between their claims and stores the snapshot.
Result<AuditOutcome> audit_site(Store& store, const HttpClient& client, const Site& site);

// The site stored under `site_id`, audited as audit_site does; an unknown id
// fails with the store's error before anything is fetched.
Result<AuditOutcome> audit_site_by_id(Store& store, const HttpClient& client, std::int64_t site_id);

// The outcome as a dynamic JSON object.
nlohmann::json audit_outcome_json(AuditOutcome outcome);

}  // namespace vx
