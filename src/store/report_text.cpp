/*
 * Converts an audit report to and from its stored JSON text, leaving both directions to the
 * records functions and wrapping a read fault as an AuditError.
 */
#include "store/report_text.hpp"

#include "records/json_read.hpp"
#include "records/json_write.hpp"

namespace vx {

Status<> write_report_json(const AuditReport& report, std::string& out) {
  out = audit_report_to_compact_json(report);
  return {};
}

Result<AuditReport> read_report_json(std::string_view text) {
  auto r = read_audit_report(text);
  if (!r) return fail(AuditError(std::move(r).error()));
  return std::move(*r);
}

}  // namespace vx
