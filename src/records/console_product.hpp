#pragma once
// Console JSON writers of the site operations' results: the audit outcome of
// a portfolio site and the snapshot comparison.

#include <optional>
#include <string>
#include <string_view>

#include "records/console_analysis.hpp"
#include "records/error.hpp"
#include "records/json_write.hpp"
#include "records/product_results.hpp"
#include "records/result.hpp"

namespace vx {

namespace json {

// The snapshot summary object: id, site_id, rule_version, created_at,
// tech_score, content_score, geo_score.
void write_snapshot(Writer&, const Snapshot&);
// The member `key`: null when absent, else the snapshot summary object.
void write_snapshot_field(Writer&, std::string_view key, const std::optional<Snapshot>&);
void write_change(Writer&, const Change&);

}  // namespace json

Result<std::string> write_audit_outcome_json(const AuditOutcome&);
Result<std::string> write_diff_json(const SnapshotDiff&);

}  // namespace vx
