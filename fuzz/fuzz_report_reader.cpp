// Feeds arbitrary bytes to the strict report reader. Whatever it accepts must
// write back to a text that reads again to the same report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/json_read.hpp"
#include "records/json_write.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto report = vx::read_audit_report(text);
  if (!report.ok()) {
    const auto& e = report.error();
    if (e.line == 0 || e.message.empty()) std::abort();  // every reader error has a place
    return 0;
  }
  const std::string compact = vx::audit_report_to_compact_json(*report);
  auto again = vx::read_audit_report(compact);
  if (!again.ok()) {
    // Only a float that is not finite cannot come back; the reader never
    // produces one, so any failure here is a fault.
    std::abort();
  }
  if (!(*again == *report)) {
    // NaN cannot occur either, so equality must hold.
    std::abort();
  }
  if (vx::audit_report_to_compact_json(*again) != compact) std::abort();
  return 0;
}
