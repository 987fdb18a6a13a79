#include "records/console_analysis.hpp"

namespace vx::json {

void write_contradictions(Writer& w, const std::vector<Contradiction>& list) {
  w.key("contradictions");
  write(w, list);
}

}  // namespace vx::json

namespace vx {

Result<std::string> write_citability_json(const CitabilityBatch& batch) { return json::to_json(batch, true); }

Result<std::string> write_geo_kit_json(const GeoKitReport& kit) { return json::to_json(kit, true); }

Result<std::string> write_failure_json(const GeoKitFailure& failure) { return json::to_json(failure, true); }

}  // namespace vx
