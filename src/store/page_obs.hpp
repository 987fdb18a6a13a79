#pragma once
// Page observations (table `page_obs`): what a stored audit saw on each page.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"
#include "records/rows.hpp"
#include "store/db.hpp"

namespace vx {

// The claims as stored: a compact JSON array of {key, value, excerpt, source_url}.
std::string claims_to_json(const std::vector<Claim>& claims);
// Lenient: anything but one JSON array of claims (each an object with the four
// string members, or an array of the four strings) reads as no claims at all.
std::vector<Claim> claims_from_json(std::string_view text);

// Inserts one observation of a snapshot (used while saving the snapshot).
Status<> insert_page_obs(Store& store, std::int64_t snapshot_id, const PageObs& page);

// The observations of a snapshot in insertion order; empty when there are none.
Result<std::vector<PageObs>> load_page_obs(Store& store, std::int64_t snapshot_id);

// The observations of several snapshots, read in one pass: for each id asked,
// its observations in insertion order (empty when there are none).
Result<std::map<std::int64_t, std::vector<PageObs>>> load_page_obs_of(Store& store,
                                                                      const std::vector<std::int64_t>& snapshot_ids);

}  // namespace vx
