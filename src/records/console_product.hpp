#pragma once
// Console JSON writers of the site operations' results: the audit outcome of
// a portfolio site and the snapshot comparison. The members of each record
// are described beside it (product_results.hpp, rows.hpp).

#include <optional>
#include <string>
#include <string_view>

#include "records/console_analysis.hpp"
#include "records/error.hpp"
#include "records/json_write.hpp"
#include "records/product_results.hpp"
#include "records/result.hpp"

namespace vx {

Result<std::string> write_audit_outcome_json(const AuditOutcome&);
Result<std::string> write_diff_json(const SnapshotDiff&);

}  // namespace vx
