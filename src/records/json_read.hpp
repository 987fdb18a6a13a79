#pragma once
// Strict readers of stored JSON records: one forward pass, no document tree.

#include <string_view>
#include <vector>

#include "records/error.hpp"
#include "records/report.hpp"
#include "records/result.hpp"

namespace vx {

Result<AuditReport, JsonError> read_audit_report(std::string_view text);

}  // namespace vx
