#pragma once
// The mission and export subcommands: `mission`, `verify` and `export`.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/args.hpp"
#include "records/error.hpp"
#include "records/result.hpp"

namespace vx::cli {

// "{n} mission(s) : [id, id, ...]".
std::string missions_created_line(const std::vector<std::int64_t>& ids);

// `mission`: creates the missions of the site's latest differences.
Status<> run_mission(const Mission& cmd, const std::string& db_text, std::ostream& out);

// `verify`: re-checks one mission and prints "{status} — {note}".
Status<> run_verify(const Verify& cmd, const std::string& db_text, std::ostream& out);

// The folder the export files go to: --out, else the default reports folder.
std::filesystem::path export_folder(const Export& cmd);

// The two paths as printed: two text lines, or a JSON object with --json.
std::string export_paths_text(const std::pair<std::filesystem::path, std::filesystem::path>& paths, bool json);

// `export` of a stored snapshot of a portfolio site.
Status<> run_export_site(const Export& cmd, std::int64_t site_id, const std::string& db_text, std::ostream& out);

// `export` of a fresh audit of a URL, fetched politely.
Status<> run_export_url(const Export& cmd, std::ostream& out);

}  // namespace vx::cli
