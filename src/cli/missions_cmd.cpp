/*
 * Creates missions from a site's differences, re-checks one mission, and exports a report from a
 * stored snapshot or a fresh audit. Each command opens what it needs, hands the work to the
 * product functions, and returns at the first error before printing anything. Both export routes
 * choose their folder with export_folder and end in print_export_paths, so their output has the
 * same shape.
 */
#include "cli/missions_cmd.hpp"

#include "cli/console.hpp"
#include "cli/single_url.hpp"
#include "fetch/http_client.hpp"
#include "fetch/polite.hpp"
#include "product/export.hpp"
#include "product/missions.hpp"
#include "product/page_audit.hpp"
#include "product/verify.hpp"
#include "records/json_write.hpp"
#include "records/text.hpp"
#include "store/paths.hpp"
#include "store/store.hpp"

namespace vx::cli {

namespace fs = std::filesystem;

// Ids {4, 7} give "2 mission(s) : [4, 7]", and an empty list gives "0 mission(s) : []".
std::string missions_created_line(const std::vector<std::int64_t>& ids) {
  std::string line = std::to_string(ids.size()) + " mission(s) : [";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) line += ", ";
    line += std::to_string(ids[i]);
  }
  line += "]";
  return line;
}

Status<> run_mission(const Mission& cmd, const std::string& db_text, std::ostream& out) {
  auto store = open_store(db_text);
  if (!store) return fail(store.error());
  auto ids = create_missions(*store, cmd.site_id);
  if (!ids) return fail(ids.error());
  print_text(out, missions_created_line(*ids) + "\n");
  return {};
}

// The store is opened before the client is built, so when both would fail the store's error is the
// one returned. The store, the client and the mission id then go together to the check, and its
// status and note form the single printed line.
Status<> run_verify(const Verify& cmd, const std::string& db_text, std::ostream& out) {
  auto store = open_store(db_text);
  if (!store) return fail(store.error());
  auto client = build_http_client();
  if (!client) return fail(client.error());
  auto outcome = verify_mission_by_id(*store, *client, cmd.mission_id);
  if (!outcome) return fail(outcome.error());
  print_text(out, outcome->status + " \u2014 " + outcome->note + "\n");
  return {};
}

fs::path export_folder(const Export& cmd) { return cmd.out ? *cmd.out : reports_dir(); }

namespace {

// The paths of the two written files, as --json prints them.
struct ExportPaths {
  std::string report_json;
  std::string report_md;
};

// The member names given here are separate strings, so renaming a field of the struct does not
// change them. Scripts that read the --json output depend on these names.
template <class IO>
void map_json(IO& io, ExportPaths& r) {
  io.record("ExportPaths");
  io.member("report_json", r.report_json);
  io.member("report_md", r.report_md);
}

}  // namespace

// Both paths are made valid UTF-8 before the format is chosen, so the two forms show the same
// text. The result ends with a newline in either form.
std::string export_paths_text(const std::pair<fs::path, fs::path>& paths, bool json) {
  // A path that is not valid UTF-8 is shown with its invalid sequences replaced.
  ExportPaths shown{text::to_valid_utf8(paths.first.native()), text::to_valid_utf8(paths.second.native())};
  // The bool parameter has the same name as the namespace. Lookup of a name before `::` ignores
  // variables, so `json::to_json` still reaches the namespace.
  if (json) return json::to_json(shown, true) + "\n";
  return "JSON     " + shown.report_json + "\nMarkdown " + shown.report_md + "\n";
}

namespace {

// The written files' paths: JSON as it is, text in its display form.
Status<> print_export_paths(const std::pair<fs::path, fs::path>& paths, bool json, std::ostream& out) {
  const std::string text = export_paths_text(paths, json);
  if (json) {
    out << text << std::flush;
  } else {
    print_text(out, text);
  }
  return {};
}

}  // namespace

// The site id comes separately because `cmd.target` is still the raw text of the argument. An
// absent snapshot is passed on as an empty optional, leaving the choice to export_site.
Status<> run_export_site(const Export& cmd, std::int64_t site_id, const std::string& db_text, std::ostream& out) {
  const fs::path folder = export_folder(cmd);
  auto store = open_store(db_text);
  if (!store) return fail(store.error());
  auto paths = export_site(*store, site_id, cmd.snapshot, folder);
  if (!paths) return fail(paths.error());
  return print_export_paths(*paths, cmd.json, out);
}

Status<> run_export_url(const Export& cmd, std::ostream& out) {
  const fs::path folder = export_folder(cmd);
  // A snapshot belongs to a stored site and has no meaning for a page audited now. Refusing it
  // here, before the client exists, means no request is sent for a contradictory command.
  if (cmd.snapshot) return fail(AuditError::message("--snapshot s'utilise avec un id de site"));
  auto client = build_http_client();
  if (!client) return fail(client.error());
  PoliteFetcher fetcher(std::move(*client), delay_from_ms(cmd.delay_ms));
  PoliteFetcherAdapter polite(fetcher);
  auto paths = export_url(polite, cmd.target, folder);
  if (!paths) return fail(paths.error());
  return print_export_paths(*paths, cmd.json, out);
}

}  // namespace vx::cli
