/*
 * Stores missions in SQLite and reads them back as MissionRecord values. Each database call
 * prepares its own statement on the caller's Store, binds the values by position, steps it and
 * lets it be finalised on return. The three SELECT texts share one column order, and
 * read_mission_row depends on it. A failed prepare, bind, step or column read ends the call at
 * once, so a list is returned whole or not at all. No transaction is opened here; a caller that
 * wants several calls to take effect together has to hold one.
 */
#include "store/missions.hpp"

#include "records/clock.hpp"
#include "records/json_value.hpp"

namespace vx {

namespace {

constexpr std::string_view INSERT_SQL =
    "INSERT INTO missions (site_id, snapshot_id, status, title, body_md, expected_json, created_at)\n"
    "               VALUES (?1, ?2, 'open', ?3, ?4, ?5, ?6)";
constexpr std::string_view LIST_SITE_SQL =
    "SELECT id, site_id, snapshot_id, status, title, body_md, expected_json, created_at, verified_at, "
    "verify_result FROM missions WHERE site_id=?1 ORDER BY id DESC";
constexpr std::string_view LIST_ALL_SQL =
    "SELECT id, site_id, snapshot_id, status, title, body_md, expected_json, created_at, verified_at, "
    "verify_result FROM missions ORDER BY id DESC";
constexpr std::string_view GET_SQL =
    "SELECT id, site_id, snapshot_id, status, title, body_md, expected_json, created_at, verified_at, "
    "verify_result FROM missions WHERE id=?1";
constexpr std::string_view UPDATE_SQL =
    "UPDATE missions SET status=?1, verified_at=?2, verify_result=?3 WHERE id=?4";

// Reads the current row by column number, so step() must have returned true just before. Adding or
// moving a column means changing all three SELECT texts and the indexes here.
Result<MissionRecord> read_mission_row(const Statement& st) {
  MissionRecord m;
  auto id = st.column_i64(0);
  if (!id) return fail(std::move(id).error());
  m.id = *id;
  auto site_id = st.column_i64(1);
  if (!site_id) return fail(std::move(site_id).error());
  m.site_id = *site_id;
  auto snapshot_id = st.column_opt_i64(2);
  if (!snapshot_id) return fail(std::move(snapshot_id).error());
  m.snapshot_id = *snapshot_id;
  // Columns 3 to 7 are the required texts in SELECT order: i = 0 fills status from column 3, i = 4
  // fills created_at from column 7. A NULL in one of them fails the row.
  std::string* texts[] = {&m.status, &m.title, &m.body_md, &m.expected_json, &m.created_at};
  for (int i = 0; i < 5; ++i) {
    auto t = st.column_text(3 + i);
    if (!t) return fail(std::move(t).error());
    *texts[i] = std::move(*t);
  }
  auto verified_at = st.column_opt_text(8);
  if (!verified_at) return fail(std::move(verified_at).error());
  m.verified_at = std::move(*verified_at);
  auto verify_result = st.column_opt_text(9);
  if (!verify_result) return fail(std::move(verify_result).error());
  m.verify_result = std::move(*verify_result);
  return m;
}

}  // namespace

Result<std::int64_t> insert_mission(Store& store, const NewMission& mission) {
  // Kept in a local until run() has finished, because bound text is not copied.
  const std::string created_at = now_rfc3339();
  auto st = Statement::prepare(store, INSERT_SQL);
  if (!st) return fail(std::move(st).error());
  auto b = st->bind_all(mission.site_id, mission.snapshot_id, mission.title, mission.body_md, mission.expected_json,
                        created_at);
  if (!b) return fail(std::move(b).error());
  if (auto r = st->run(); !r) return fail(std::move(r).error());
  return store.last_insert_rowid();
}

Result<std::vector<MissionRecord>> list_missions(Store& store, std::optional<std::int64_t> site_id) {
  auto st = Statement::prepare(store, site_id ? LIST_SITE_SQL : LIST_ALL_SQL);
  if (!st) return fail(std::move(st).error());
  // LIST_ALL_SQL has no ?1, and SQLite refuses to bind a parameter that does not exist.
  if (site_id) {
    if (auto b = st->bind_all(*site_id); !b) return fail(std::move(b).error());
  }
  std::vector<MissionRecord> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) break;
    auto m = read_mission_row(*st);
    if (!m) return fail(std::move(m).error());
    out.push_back(std::move(*m));
  }
  return out;
}

Result<MissionRecord> get_mission(Store& store, std::int64_t id) {
  auto st = Statement::prepare(store, GET_SQL);
  if (!st) return fail(std::move(st).error());
  if (auto b = st->bind_all(id); !b) return fail(std::move(b).error());
  auto row = st->step();
  if (!row) return fail(std::move(row).error());
  if (!*row) return fail(AuditError::message("mission " + std::to_string(id) + " introuvable"));
  return read_mission_row(*st);
}

Status<> update_mission_status(Store& store, std::int64_t id, std::string_view status, std::string_view note) {
  const std::string verified_at = now_rfc3339();
  auto st = Statement::prepare(store, UPDATE_SQL);
  if (!st) return fail(std::move(st).error());
  // The id goes last because it is ?4, after the three SET values.
  if (auto b = st->bind_all(status, verified_at, note, id); !b) return b;
  return st->run();
}

nlohmann::json missions_json(const std::vector<MissionRecord>& missions) { return json::to_value(missions); }

}  // namespace vx
