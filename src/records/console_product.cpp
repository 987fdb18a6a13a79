/*
 * Renders audit outcomes and snapshot comparisons as indented JSON, handing back any write error.
 */
#include "records/console_product.hpp"

namespace vx {

Result<std::string> write_audit_outcome_json(const AuditOutcome& o) { return json::to_json(o, true); }

Result<std::string> write_diff_json(const SnapshotDiff& d) { return json::to_json(d, true); }

}  // namespace vx
