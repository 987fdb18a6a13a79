#pragma once
// Results of the site operations that the console writers print: the
// comparison of the two newest snapshots of a site and the outcome of a site
// audit. Plain values, each followed by its JSON form (`map_json`, see
// report.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/analysis_results.hpp"
#include "records/rows.hpp"

namespace vx {

enum class ChangeKind : std::uint8_t { SiteChanged, MethodChanged, Incomparable };

// "site_changed", "method_changed", "incomparable": the JSON form.
constexpr std::string_view change_kind_json(ChangeKind k) {
  switch (k) {
    case ChangeKind::SiteChanged: return "site_changed";
    case ChangeKind::MethodChanged: return "method_changed";
    case ChangeKind::Incomparable: return "incomparable";
  }
  return "";
}

// "sitechanged", "methodchanged", "incomparable": the variant name in lower
// case, the kind text of the list of situations.
constexpr std::string_view change_kind_lower(ChangeKind k) {
  switch (k) {
    case ChangeKind::SiteChanged: return "sitechanged";
    case ChangeKind::MethodChanged: return "methodchanged";
    case ChangeKind::Incomparable: return "incomparable";
  }
  return "";
}

// One difference between two snapshots.
struct Change {
  ChangeKind kind = ChangeKind::SiteChanged;
  std::string url;
  std::string field;
  std::string before;
  std::string after;
  std::string note;
  bool operator==(const Change&) const = default;
};

template <class IO>
void map_json(IO& io, Change& r) {
  io.record("Change");
  io.member("kind", r.kind, change_kind_json);
  io.member("url", r.url);
  io.member("field", r.field);
  io.member("before", r.before);
  io.member("after", r.after);
  io.member("note", r.note);
}

// The comparison of the two newest snapshots of a site.
struct SnapshotDiff {
  bool comparable = false;
  std::optional<Snapshot> previous;
  std::optional<Snapshot> current;
  std::vector<Change> changes;
  bool operator==(const SnapshotDiff&) const = default;
};

template <class IO>
void map_json(IO& io, SnapshotDiff& r) {
  io.record("SnapshotDiff");
  io.member("comparable", r.comparable);
  io.member("previous", r.previous);
  io.member("current", r.current);
  io.member("changes", r.changes);
}

// The result of auditing a portfolio site.
struct AuditOutcome {
  Site site;
  std::int64_t snapshot_id = 0;
  std::int32_t tech_score = 0;
  std::int32_t content_score = 0;
  std::int32_t geo_score = 0;
  std::uint64_t pages = 0;
  std::vector<Contradiction> contradictions;
  bool operator==(const AuditOutcome&) const = default;
};

template <class IO>
void map_json(IO& io, AuditOutcome& r) {
  io.record("AuditOutcome");
  io.member("site", r.site);
  io.member("snapshot_id", r.snapshot_id);
  io.member("tech_score", r.tech_score);
  io.member("content_score", r.content_score);
  io.member("geo_score", r.geo_score);
  io.member("pages", r.pages);
  io.member("contradictions", r.contradictions);
}

}  // namespace vx
