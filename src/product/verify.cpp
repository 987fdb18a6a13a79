/*
 * Checks a mission again by turning its expected JSON into a URL and status, fetching that URL if
 * there is one, and mapping the observation to a new status. The decision itself touches neither
 * network nor store. A failed fetch is a verdict like the others, so it too is written to the
 * mission before the outcome is returned.
 */
#include "product/verify.hpp"

#include <optional>
#include <utility>

#include "fetch/fetch.hpp"
#include "product/missions.hpp"
#include "store/missions.hpp"

namespace vx {
namespace {

// `status` goes both to the store and to the caller, `result` to the store alone, and `note` to
// the caller alone.
struct Decision {
  std::string status;
  std::string result;  // stored as verify_result
  std::string note;
};

// The first matching rule wins. `fetched` may be null only when the expected URL is empty, which
// is why that case returns before the pointer is used.
Decision decide(const Expected& expected, const Result<FetchResult>* fetched) {
  if (expected.url.empty()) {
    return {"unverifiable", "URL de r\u00e9ception absente", "Pas d'URL \u00e0 rev\u00e9rifier."};
  }
  if (!fetched->ok()) {
    std::string error = fetched->error().text();
    return {"unverifiable", error, "Non v\u00e9rifiable : " + error};
  }
  const std::uint16_t observed = (*fetched)->status;
  const std::string s = std::to_string(observed);
  if (observed == 0) return {"unverifiable", "collecte impossible", "Collecte impossible."};
  // Has to stay ahead of the rules below, which dereference the expected status.
  if (!expected.status) {
    return {"verified", "HTTP " + s + " observ\u00e9 apr\u00e8s republish", "Page joignable (HTTP " + s + ")."};
  }
  // Tested before the general error rule, which would also match: with 200 expected, 404 gives
  // "deleted" while 503 gives "open".
  if (*expected.status == 200 && observed == 404) {
    return {"deleted", "Page absente (404). Distinguer suppression volontaire.",
            "Page en 404. Ce n'est pas une correction du contenu."};
  }
  if (*expected.status == 200 && observed >= 400) {
    return {"open", "Toujours HTTP " + s, "Toujours HTTP " + s + " \u2014 correction non constat\u00e9e."};
  }
  if (observed == *expected.status) {
    return {"verified", "HTTP " + s, "Contr\u00f4le OK : HTTP " + s + " sur la version servie."};
  }
  return {"verified", "HTTP " + s + " observ\u00e9 apr\u00e8s republish", "Page joignable (HTTP " + s + ")."};
}

}  // namespace

Result<VerifyOutcome> verify_mission(Store& store, const HttpClient& client, const MissionRecord& mission) {
  const Expected expected = read_expected_json(mission.expected_json);
  std::optional<Result<FetchResult>> fetched;
  if (!expected.url.empty()) fetched.emplace(fetch_page(client, expected.url, VERIFY_BUDGET_SECS, VERIFY_CAP));
  Decision d = decide(expected, fetched ? &*fetched : nullptr);
  // The status and result are stored before `d` is moved from below.
  if (auto st = update_mission_status(store, mission.id, d.status, d.result); !st.ok()) {
    return fail(std::move(st).error());
  }
  return VerifyOutcome{std::move(d.status), std::move(d.note)};
}

Result<VerifyOutcome> verify_mission_by_id(Store& store, const HttpClient& client, std::int64_t mission_id) {
  auto mission = get_mission(store, mission_id);
  if (!mission) return fail(std::move(mission).error());
  return verify_mission(store, client, *mission);
}

}  // namespace vx
