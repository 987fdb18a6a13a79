#pragma once
// The stored text of an audit report (column snapshots.report_json).

#include <string>
#include <string_view>

#include "records/report.hpp"
#include "records/result.hpp"

namespace vx {

// Writes the report as compact JSON into `out` (replacing its content).
Status<> write_report_json(const AuditReport& report, std::string& out);

// Reads a stored report strictly; a fault is kind Json with its position.
Result<AuditReport> read_report_json(std::string_view text);

}  // namespace vx
