#pragma once
// Export of one audit: the export header, the file stem, the JSON document,
// and the writing of the JSON and Markdown files into a folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "records/report.hpp"
#include "records/result.hpp"
#include "records/version.hpp"
#include "store/db.hpp"

namespace vx {

class PageFetcher;

inline constexpr const char* EXPORT_LIMIT =
    "Pr\u00e9paration technique observable. Pas une citation ChatGPT / Gemini / Perplexity.";

// A report made just now from a URL.
struct LiveSource {
  bool operator==(const LiveSource&) const = default;
};

// A report read back from a stored snapshot.
struct SnapshotSource {
  std::int64_t site_id = 0;
  std::int64_t snapshot_id = 0;
  std::string rule_version;
  std::string created_at;
  bool operator==(const SnapshotSource&) const = default;
};

using ExportSource = std::variant<LiveSource, SnapshotSource>;

// "snapshot" or "live".
inline const char* export_source_kind(const ExportSource& source) {
  return std::holds_alternative<SnapshotSource>(source) ? "snapshot" : "live";
}

// A source's JSON form: its kind, then a snapshot's own members.
template <class IO>
void map_json(IO& io, ExportSource& r) {
  io.record("ExportSource");
  io.member("kind", r, export_source_kind);
  if (auto* snap = std::get_if<SnapshotSource>(&r)) {
    io.member("site_id", snap->site_id);
    io.member("snapshot_id", snap->snapshot_id);
    io.member("rule_version", snap->rule_version);
    io.member("created_at", snap->created_at);
  }
}

// The export header.
struct ExportEnvelope {
  std::string app = PRODUCT_NAME;
  std::string version = PRODUCT_VERSION;
  std::string method;
  std::string limit = EXPORT_LIMIT;
  ExportSource source;
  std::optional<std::string> report_json;
  std::optional<std::string> report_md;
  bool operator==(const ExportEnvelope&) const = default;
};

// The member "export" of the JSON document; the paths only when set.
template <class IO>
void map_json(IO& io, ExportEnvelope& r) {
  io.record("ExportEnvelope");
  io.member("app", r.app);
  io.member("version", r.version);
  io.member("method", r.method);
  io.member("limit", r.limit);
  io.member("source", r.source);
  io.optional_member("report_json", r.report_json);
  io.optional_member("report_md", r.report_md);
}

// The header of `report`, without file paths.
ExportEnvelope export_envelope(const AuditReport& report, ExportSource source);

// "%Y%m%dT%H%M%SZ" of the report's time in UTC (now when it cannot be read),
// "-", then the report's host (with "_" and the port when it is not the
// scheme's default), every character other than an ASCII letter, digit, "-"
// or "." replaced by "_"; "audit" when the URL has no host.
std::string export_file_stem(const AuditReport& report);

// The JSON document: the report's members, then "export"; pretty form, no
// final line feed.
std::string export_json(const AuditReport& report, const ExportEnvelope& envelope);

// Writes "<stem>.json" and "<stem>.md" into `out_dir` (created when missing)
// and returns their paths in that order. Each file is written whole to a
// temporary file of the same folder and renamed into place.
Result<std::pair<std::filesystem::path, std::filesystem::path>> export_report(
    const AuditReport& report, ExportSource source, const std::filesystem::path& out_dir);

// A stored audit ready to export: the report of one snapshot and the header
// that names that snapshot.
struct StoredExport {
  AuditReport report;
  ExportEnvelope envelope;
};

// The newest snapshot of the site, or the one with that id when it belongs
// to the site, with its header; errors as load_snapshot gives them.
Result<StoredExport> stored_export(Store& store, std::int64_t site_id, std::optional<std::int64_t> snapshot_id);

// Writes the two export files of that snapshot into `out_dir`, as
// export_report does.
Result<std::pair<std::filesystem::path, std::filesystem::path>> export_site(Store& store, std::int64_t site_id,
                                                                             std::optional<std::int64_t> snapshot_id,
                                                                             const std::filesystem::path& out_dir);

// Audits `url` now through `fetcher` (no crawl) and writes its two export
// files into `out_dir`, as export_report does for a live report.
Result<std::pair<std::filesystem::path, std::filesystem::path>> export_url(PageFetcher& fetcher,
                                                                            std::string_view url,
                                                                            const std::filesystem::path& out_dir);

// Reads an RFC 3339 date and time and returns it as seconds since the epoch
// in UTC; nothing when the text is not one.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);
// The same; a second of 60 (a leap second) is read as 59 and flagged.
std::optional<std::int64_t> parse_rfc3339_leap(std::string_view text, bool& leap_second);

}  // namespace vx
