#pragma once
// The boxed plain-text report printed for a single-URL audit.

#include <string>

#include "records/report.hpp"

namespace vx {

// The whole report, every line ending with a line feed. Texts of the report
// are inserted as they are.
std::string render_text_report(const AuditReport& report);

}  // namespace vx
