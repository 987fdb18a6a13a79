#pragma once
// Console JSON documents of the article citability batch and of the GEO kit,
// and the member writer of contradictions used by the audit outcome.

#include <string>
#include <string_view>
#include <vector>

#include "records/analysis_results.hpp"
#include "records/error.hpp"
#include "records/json_write.hpp"
#include "records/result.hpp"

namespace vx::json {

// Objects of the records, usable inside a larger document.
void write_citability_report(Writer&, const CitabilityReport&);
void write_citability_summary(Writer&, const CitabilitySummary&);
void write_contradiction(Writer&, const Contradiction&);
void write_checklist_item(Writer&, const ChecklistItem&);

// The member "contradictions": the array of contradiction objects.
void write_contradictions(Writer&, const std::vector<Contradiction>&);

}  // namespace vx::json

namespace vx {

// Pretty documents (two-space layout, no trailing line feed).
Result<std::string> write_citability_json(const CitabilityBatch&);
Result<std::string> write_geo_kit_json(const GeoKitReport&);
Result<std::string> write_failure_json(const GeoKitFailure&);

}  // namespace vx
