#pragma once
// Article citability: ten checks of one point each on an article's raw HTML,
// a batch summary, and the console block listing the worst articles.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/analysis_results.hpp"
#include "records/error.hpp"
#include "records/result.hpp"

namespace vx {

// Judges one article; `label` becomes the report's `file`.
CitabilityReport assess_citability(std::string_view label, std::string_view html);

// Reads a local HTML file (bytes read as UTF-8, invalid sequences replaced) and
// judges it under its file name. An `Io` error when it cannot be opened or read.
Result<CitabilityReport> citability_of_file(const std::filesystem::path& path);

// The summary of a batch, with the reports in the order given.
CitabilityBatch summarize_citability(std::vector<CitabilityReport> reports);

// The console block: summary lines, then the articles scoring below
// `threshold` (worst first), then the fail list when asked. Every line ends
// in a line feed.
std::string print_citability_report(const CitabilityBatch& batch, std::uint32_t threshold,
                                    bool fail_list);

// The report as a JSON object (members in ascending byte order of the keys).
nlohmann::json citability_json(CitabilityReport report);

// The mean score rounded to two decimals, ties to even; 0 for no report.
double citability_average(const std::vector<CitabilityReport>& reports);

}  // namespace vx
