/*
 * Writes an audit as one snapshot row plus its page rows, and reads such rows back with or without
 * the report text. The SELECTs share their first seven columns in the same order, so one mapper,
 * read_summary, serves both the listings and the full load. Queries that also fetch the report put
 * it in the eighth column, where read_snapshot_row expects it. Newest means the highest id
 * throughout, whatever created_at says.
 */
#include "store/snapshots.hpp"

#include <map>

#include "records/json_value.hpp"
#include "store/page_obs.hpp"
#include "store/report_text.hpp"

namespace vx {

namespace {

constexpr std::string_view INSERT_SQL =
    "INSERT INTO snapshots (site_id, rule_version, created_at, tech_score, content_score, geo_score, report_json)\n"
    "               VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view NEWEST_SQL =
    "SELECT id, site_id, rule_version, created_at, tech_score, content_score, geo_score, report_json\n"
    "               FROM snapshots WHERE site_id=?1 ORDER BY id DESC LIMIT 1";
// The site is part of the condition, so an id that belongs to another site gives no row, just like
// an id that does not exist.
constexpr std::string_view BY_ID_SQL =
    "SELECT id, site_id, rule_version, created_at, tech_score, content_score, geo_score, report_json\n"
    "               FROM snapshots WHERE site_id=?1 AND id=?2";
// Leaves out report_json: a listing reads no report text, and a statement made from this SQL
// cannot go through read_snapshot_row, which needs column 7.
constexpr std::string_view LIST_SQL =
    "SELECT id, site_id, rule_version, created_at, tech_score, content_score, geo_score\n"
    "               FROM snapshots WHERE site_id=?1 ORDER BY id DESC LIMIT ?2";
// Several sites in one pass over the table (it has no index on site_id, so one
// query per site would read it whole each time).
constexpr std::string_view LIST_MANY_SQL =
    "SELECT id, site_id, rule_version, created_at, tech_score, content_score, geo_score\n"
    "               FROM snapshots WHERE site_id IN (SELECT value FROM json_each(?1)) ORDER BY id DESC";

// Maps the seven summary columns of the current row.
Result<Snapshot> read_summary(const Statement& st) {
  // Columns are read by position, so a change to the order in one SELECT must be made in the
  // others and here.
  Snapshot s;
  auto id = st.column_i64(0);
  if (!id) return fail(std::move(id).error());
  s.id = *id;
  auto site_id = st.column_i64(1);
  if (!site_id) return fail(std::move(site_id).error());
  s.site_id = *site_id;
  auto rule = st.column_text(2);
  if (!rule) return fail(std::move(rule).error());
  s.rule_version = std::move(*rule);
  auto created = st.column_text(3);
  if (!created) return fail(std::move(created).error());
  s.created_at = std::move(*created);
  auto tech = st.column_i32(4);
  if (!tech) return fail(std::move(tech).error());
  s.tech_score = *tech;
  auto content = st.column_i32(5);
  if (!content) return fail(std::move(content).error());
  s.content_score = *content;
  auto geo = st.column_i32(6);
  if (!geo) return fail(std::move(geo).error());
  s.geo_score = *geo;
  return s;
}

// Names only the site, even when a particular snapshot id was asked for and not found.
std::string not_found_text(std::int64_t site_id) {
  const std::string id = std::to_string(site_id);
  return "aucun audit enregistr\u00e9 pour le site " + id + " \u2014 lancez `vantorix audit " + id + "`";
}

}  // namespace

Result<std::int64_t> save_snapshot(Store& store, std::int64_t site_id, const AuditReport& report,
                                   const std::vector<PageObs>& pages) {
  std::string report_json;
  report_json.reserve(128);
  // The report is turned into text before the transaction begins, so a failure here returns
  // without having taken the write lock.
  if (auto w = write_report_json(report, report_json); !w) return fail(std::move(w).error());

  // The snapshot and its pages become visible together or not at all.
  auto tx = Transaction::begin_immediate(store);
  if (!tx) return fail(std::move(tx).error());

  std::int64_t snapshot_id = 0;
  {
    auto st = Statement::prepare(store, INSERT_SQL);
    if (!st) return fail(std::move(st).error());
    // The values follow ?1 to ?7 in order. The creation time is the report's own timestamp, not
    // the moment of saving.
    auto b = st->bind_all(site_id, RULE_VERSION, report.timestamp, report.tech.score, report.content.content_score,
                          report.geo.score, report_json);
    if (!b) return fail(std::move(b).error());
    if (auto r = st->run(); !r) return fail(std::move(r).error());
    // Must be read before the pages are inserted: SQLite keeps one last rowid per connection, and
    // each page row replaces it.
    snapshot_id = store.last_insert_rowid();
  }
  for (const PageObs& page : pages) {
    if (auto r = insert_page_obs(store, snapshot_id, page); !r) return fail(std::move(r).error());
  }
  if (auto c = tx->commit(); !c) return fail(std::move(c).error());
  return snapshot_id;
}

Result<SnapshotRow> read_snapshot_row(Statement& st) {
  auto row = st.step();
  if (!row) return fail(std::move(row).error());
  // An empty result becomes an error that is_no_row recognises, which lets load_snapshot tell it
  // from a real database failure.
  if (!*row) return fail(AuditError(no_row_error()));
  auto summary = read_summary(st);
  if (!summary) return fail(std::move(summary).error());
  auto text = st.column_text(7);
  if (!text) return fail(std::move(text).error());
  return SnapshotRow{std::move(*summary), std::move(*text)};
}

Result<LoadedSnapshot> load_snapshot(Store& store, std::int64_t site_id, std::optional<std::int64_t> snapshot_id) {
  auto st = Statement::prepare(store, snapshot_id ? BY_ID_SQL : NEWEST_SQL);
  if (!st) return fail(std::move(st).error());
  Status<> b = snapshot_id ? st->bind_all(site_id, *snapshot_id) : st->bind_all(site_id);
  if (!b) return fail(std::move(b).error());
  auto row = read_snapshot_row(*st);
  if (!row) {
    // Only the missing row is reworded for the user; other errors pass through unchanged.
    if (is_no_row(row.error())) return fail(AuditError::message(not_found_text(site_id)));
    return fail(std::move(row).error());
  }
  // A report that cannot be parsed fails the whole load, although list_snapshots can still list
  // that snapshot because it does not read the text.
  auto report = read_report_json(row->report_json);
  if (!report) return fail(std::move(report).error());
  return LoadedSnapshot{std::move(row->snapshot), std::move(*report)};
}

Result<std::vector<Snapshot>> list_snapshots(Store& store, std::int64_t site_id, std::size_t limit) {
  auto st = Statement::prepare(store, LIST_SQL);
  if (!st) return fail(std::move(st).error());
  if (auto b = st->bind_all(site_id, limit); !b) return fail(std::move(b).error());
  std::vector<Snapshot> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) break;
    auto s = read_summary(*st);
    if (!s) return fail(std::move(s).error());
    out.push_back(std::move(*s));
  }
  return out;
}

Result<std::vector<std::vector<Snapshot>>> list_snapshots_of(Store& store, const std::vector<std::int64_t>& site_ids,
                                                             std::size_t limit) {
  std::map<std::int64_t, std::vector<Snapshot>> by_site;
  // Gives each asked site an entry, even one without snapshots. Repeated ids share one entry, so
  // by_site.size() counts distinct sites, as the stop test below needs.
  for (std::int64_t id : site_ids) by_site[id];
  // With a limit of 0 no list could ever become full, and the scan would run through the rows for
  // nothing.
  if (limit > 0 && !site_ids.empty()) {
    const std::string ids = json_id_list(site_ids);
    auto st = Statement::prepare(store, LIST_MANY_SQL);
    if (!st) return fail(std::move(st).error());
    if (auto b = st->bind_all(ids); !b) return fail(std::move(b).error());
    // Newest first over all sites: each site keeps its first `limit` rows,
    // which are the rows list_snapshots reads, and only those are mapped.
    std::size_t full = 0;
    // Stops once each distinct site has its rows. With sites 3 and 5, limit 2 and rows of sites 3,
    // 3, 3, 5, 5, the third row is skipped and the fifth ends the loop. A site with fewer rows
    // than the limit keeps the scan going to the end.
    while (full < by_site.size()) {
      auto row = st->step();
      if (!row) return fail(std::move(row).error());
      if (!*row) break;
      auto site_id = st->column_i64(1);
      if (!site_id) return fail(std::move(site_id).error());
      auto it = by_site.find(*site_id);
      if (it == by_site.end() || it->second.size() >= limit) continue;
      auto s = read_summary(*st);
      if (!s) return fail(std::move(s).error());
      it->second.push_back(std::move(*s));
      // Counts a site once, since a full list is skipped above and cannot reach the limit again.
      if (it->second.size() == limit) ++full;
    }
  }
  std::vector<std::vector<Snapshot>> out;
  out.reserve(site_ids.size());
  // Copied rather than moved, because an id asked twice must get its full list both times.
  for (std::int64_t id : site_ids) out.push_back(by_site[id]);
  return out;
}

nlohmann::json snapshot_json(const Snapshot& s) { return json::to_value(s); }

}  // namespace vx
