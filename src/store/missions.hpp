#pragma once
// Missions (table `missions`): stored as given, re-verified later. The store
// gives no meaning to their texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/result.hpp"
#include "records/rows.hpp"
#include "store/db.hpp"

namespace vx {

// A mission to insert.
struct NewMission {
  std::int64_t site_id = 0;
  std::optional<std::int64_t> snapshot_id;
  std::string title;
  std::string body_md;
  std::string expected_json;
};

// Inserts the mission with status "open", created now; returns its id.
Result<std::int64_t> insert_mission(Store& store, const NewMission& mission);

// The missions of one site, or of all sites without a site id, newest first.
Result<std::vector<MissionRecord>> list_missions(Store& store, std::optional<std::int64_t> site_id);

// The mission with that id; "mission {id} introuvable" when there is none.
Result<MissionRecord> get_mission(Store& store, std::int64_t id);

// Records a verification (status, note, verified now). A missing id changes
// nothing and still succeeds.
Status<> update_mission_status(Store& store, std::int64_t id, std::string_view status, std::string_view note);

// A JSON array with one object per mission; absent values are null.
nlohmann::json missions_json(const std::vector<MissionRecord>& missions);

}  // namespace vx
