#pragma once
// Version and price claims read from public pages, and the contradictions
// between the versions that several pages state for one product.

#include <string_view>
#include <vector>

#include "records/analysis_results.hpp"
#include "records/report.hpp"

namespace vx {

// The version claims of `text` in document order, then at most one price
// claim; every claim carries `source_url`.
std::vector<Claim> extract_claims(std::string_view source_url, std::string_view text);

// One contradiction per claim key with at least two distinct versions, in
// ascending byte order of the keys.
std::vector<Contradiction> find_contradictions(const std::vector<Claim>& claims);

// One match of the version pattern: byte offsets [begin, end).
struct VersionMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The next non-overlapping match of the version pattern (three dot-separated
// runs of decimal digits, an optional "-suffix", a word boundary at both ends)
// at or after `from`; false when there is none.
bool next_version_match(std::string_view text, std::size_t from, VersionMatch& match);

// Full Unicode lower-casing (default mapping, no locale tailoring).
std::string unicode_lower(std::string_view s);

}  // namespace vx
