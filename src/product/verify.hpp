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

// The dashboard's answer to a verification: the note goes out as "detail".
template <class IO>
void map_json(IO& io, VerifyOutcome& r) {
  io.record("VerifyOutcome");
  io.member("status", r.status);
  io.member("detail", r.note);
}

// Fetches the mission's expected URL (at most once), decides its new status,
// stores it with the result text and returns it with a note. Only a failure
// to store the status is an error.
Result<VerifyOutcome> verify_mission(Store& store, const HttpClient& client, const MissionRecord& mission);

// The mission stored under `mission_id`, verified as verify_mission does; an
// unknown id fails with the store's error before anything is fetched.
Result<VerifyOutcome> verify_mission_by_id(Store& store, const HttpClient& client, std::int64_t mission_id);

}  // namespace vx
