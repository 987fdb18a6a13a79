#pragma once
// Console JSON documents of the article citability batch and of the GEO kit.
// The members of each record are described beside it (analysis_results.hpp).

#include <string>

#include "records/analysis_results.hpp"
#include "records/error.hpp"
#include "records/json_write.hpp"
#include "records/result.hpp"

namespace vx {

// Pretty documents (two-space layout, no trailing line feed).
Result<std::string> write_citability_json(const CitabilityBatch&);
Result<std::string> write_geo_kit_json(const GeoKitReport&);
// {"success": false, "error": ...}: the reason is not written.
Result<std::string> write_failure_json(const GeoKitFailure&);

}  // namespace vx
