#pragma once
// The GEO kit and article citability subcommands.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.hpp"
#include "product/geo_kit_run.hpp"
#include "records/analysis_results.hpp"
#include "records/error.hpp"
#include "records/result.hpp"

namespace vx {
class PoliteFetcher;
}

namespace vx::cli {

// `geo-kit`: prints the kit (text, or JSON with --json); on failure prints
// the failure object with --json and fails with its message and reason.
Status<> run_geo_kit(const GeoKit& cmd, std::ostream& out);

// The files of a folder that the citability check reads: names beginning
// with "blog-" and ending with ".html", in ascending byte order of the name.
Result<std::vector<std::filesystem::path>> blog_files(const std::filesystem::path& folder);

// The per-article block printed before the summary when there are fewer than
// four articles, ending with one empty line.
std::string citability_articles_text(const std::vector<CitabilityReport>& reports);

// `citability`: scores files, folders and URLs; prints the results, then
// fails with the collected URL errors joined by " ; " when there are any.
Status<> run_citability(const Citability& cmd, std::ostream& out);

}  // namespace vx::cli
