#include "records/console_analysis.hpp"

namespace vx {

namespace {

// The console's document of a failed kit: the reason is left out, the
// command's error line shows it.
struct ConsoleFailure {
  bool success = false;
  std::string error;
};

template <class IO>
void map_json(IO& io, ConsoleFailure& r) {
  io.record("GeoKitFailure");
  io.member("success", r.success);
  io.member("error", r.error);
}

}  // namespace

Result<std::string> write_citability_json(const CitabilityBatch& batch) { return json::to_json(batch, true); }

Result<std::string> write_geo_kit_json(const GeoKitReport& kit) { return json::to_json(kit, true); }

Result<std::string> write_failure_json(const GeoKitFailure& failure) {
  return json::to_json(ConsoleFailure{failure.success, failure.error}, true);
}

}  // namespace vx
