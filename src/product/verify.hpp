#pragma once
// Re-verification of a mission: fetch its expected URL again and judge the
// HTTP status observed.

#include <cstdint>
#include <string>

#include "fetch/http_client.hpp"
#include "records/result.hpp"
#include "records/rows.hpp"
#include "store/db.hpp"

namespace vx {

inline constexpr std::uint64_t VERIFY_BUDGET_SECS = 12;
inline constexpr std::uint64_t VERIFY_CAP = 2 * 1024 * 1024;

struct VerifyOutcome {
  std::string status;  // "verified", "open", "deleted" or "unverifiable"
  std::string note;    // one sentence for the user
  bool operator==(const VerifyOutcome&) const = default;
};

// Fetches the mission's expected URL (at most once), decides its new status,
// stores it with the result text and returns it with a note. Only a failure
// to store the status is an error.
Result<VerifyOutcome> verify_mission(Store& store, const HttpClient& client, const MissionRecord& mission);

}  // namespace vx
