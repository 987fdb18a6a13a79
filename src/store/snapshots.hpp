#pragma once
// Stored audits (table `snapshots`) with their page observations.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/report.hpp"
#include "records/result.hpp"
#include "records/rows.hpp"
#include "store/db.hpp"

namespace vx {

// The rules identifier written into every snapshot; two snapshots are
// comparable only when theirs are equal.
inline constexpr std::string_view RULE_VERSION = "vantorix-kx-0.1.0";

// A snapshot together with its report.
struct LoadedSnapshot {
  Snapshot snapshot;
  AuditReport report;
};

// A snapshot row as read, with its report text not yet parsed.
struct SnapshotRow {
  Snapshot snapshot;
  std::string report_json;
};

// Saves the report as a new snapshot of the site, with one page_obs row per
// page in list order, all in one transaction: on any failure nothing is kept.
// Returns the new snapshot's id. Not to be called inside an open Transaction.
Result<std::int64_t> save_snapshot(Store& store, std::int64_t site_id, const AuditReport& report,
                                   const std::vector<PageObs>& pages);

// The newest snapshot of the site, or the one with that id when it belongs to
// the site, with its report read strictly.
Result<LoadedSnapshot> load_snapshot(Store& store, std::int64_t site_id, std::optional<std::int64_t> snapshot_id);

// Up to `limit` snapshots of the site, newest first.
Result<std::vector<Snapshot>> list_snapshots(Store& store, std::int64_t site_id, std::size_t limit);

// The newest snapshots of several sites, read in one pass over the table:
// for each site id asked, in the order asked, up to `limit` of its snapshots,
// newest first (empty when it has none). Each site's list is the one
// list_snapshots gives.
Result<std::vector<std::vector<Snapshot>>> list_snapshots_of(Store& store, const std::vector<std::int64_t>& site_ids,
                                                             std::size_t limit);

// Runs a prepared snapshot SELECT (parameters bound) and maps its first row;
// no row gives the no-row database error (see is_no_row).
Result<SnapshotRow> read_snapshot_row(Statement& st);

// {"content_score", "created_at", "geo_score", "id", "rule_version", "site_id", "tech_score"}.
nlohmann::json snapshot_json(const Snapshot& snapshot);

}  // namespace vx
