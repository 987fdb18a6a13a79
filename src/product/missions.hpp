#pragma once
// Missions: remediation notes made from the page changes between the two
// newest snapshots of a site and from the contradictions between its pages,
// each with an expected result that a later verification checks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"
#include "store/db.hpp"

namespace vx {

// The expected result of a mission.
struct Expected {
  std::string url;  // empty: no URL to fetch again
  std::optional<std::uint16_t> status;
  std::optional<std::string> title_contains;
  bool operator==(const Expected&) const = default;
};

template <class IO>
void map_json(IO& io, Expected& r) {
  io.record("Expected");
  io.member("url", r.url);
  io.member("status", r.status);
  io.member("title_contains", r.title_contains);
}

// {"url":…,"status":…,"title_contains":…}, compact, absent values as null.
std::string write_expected_json(const Expected& expected);

// Reads a stored expected result: an object (url required; status and
// title_contains may be missing or null; other members ignored; a member given
// twice is refused) or an array of the three values. Anything unreadable gives
// an expected result without URL, status or title text.
Expected read_expected_json(std::string_view text);

// Files one mission per page change and per contradiction of the site's
// newest snapshot whose title is not already carried by an open mission of
// the site. All reads and inserts run in one write transaction: either every
// new mission is stored or none. Returns the new ids in insertion order.
Result<std::vector<std::int64_t>> create_missions(Store& store, std::int64_t site_id);

}  // namespace vx
