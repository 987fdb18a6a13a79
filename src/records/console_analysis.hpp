#pragma once
// Console JSON documents of the article citability batch and of the GEO kit,
// and the member writer of contradictions. The members of each record are
// described beside it (analysis_results.hpp).

#include <string>
#include <string_view>
#include <vector>

#include "records/analysis_results.hpp"
#include "records/error.hpp"
#include "records/json_write.hpp"
#include "records/result.hpp"

namespace vx::json {

// The member "contradictions": the array of contradiction objects.
void write_contradictions(Writer&, const std::vector<Contradiction>&);

}  // namespace vx::json

namespace vx {

// Pretty documents (two-space layout, no trailing line feed).
Result<std::string> write_citability_json(const CitabilityBatch&);
Result<std::string> write_geo_kit_json(const GeoKitReport&);
Result<std::string> write_failure_json(const GeoKitFailure&);

}  // namespace vx
