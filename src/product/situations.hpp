#pragma once
// Read-only views for the dashboard and the window: the portfolio's list of
// situations and the overview of one site.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/product_results.hpp"
#include "records/result.hpp"
#include "records/rows.hpp"
#include "store/db.hpp"

namespace vx {

inline constexpr const char* NOTE_NOTHING_NEW =
    "Aucune nouvelle anomalie sur le p\u00e9rim\u00e8tre contr\u00f4l\u00e9.";

// One entry of the list of situations.
struct ActionItem {
  std::int64_t site_id = 0;
  std::string site_name;
  std::string kind;  // "sitechanged", "methodchanged", "incomparable", "consistency" or "ok"
  std::string summary;
  std::string url;
  bool operator==(const ActionItem&) const = default;
};

template <class IO>
void map_json(IO& io, ActionItem& r) {
  io.record("ActionItem");
  io.member("site_id", r.site_id);
  io.member("site_name", r.site_name);
  io.member("kind", r.kind);
  io.member("summary", r.summary);
  io.member("url", r.url);
}

// For every site in id order: its first five changes, the contradictions of
// its newest snapshot, or one "ok" item. No partial list on error.
Result<std::vector<ActionItem>> list_actions(Store& store);

// The two newest snapshots of each site (newest first; fewer when it has
// fewer), in the order of `sites`, read in one pass over the snapshots.
Result<std::vector<std::vector<Snapshot>>> newest_snapshots_of(Store& store, const std::vector<Site>& sites);

// The same for sites already read, each with its snapshots newest first (at
// least its two newest when it has them), in the same order as `sites`.
Result<std::vector<ActionItem>> list_actions_of(Store& store, const std::vector<Site>& sites,
                                                const std::vector<std::vector<Snapshot>>& newest);

// Everything the dossier of one site shows.
struct SiteOverview {
  SnapshotDiff diff;                    // of its two newest snapshots
  std::vector<MissionRecord> missions;  // newest first
  std::vector<PageObs> pages;           // of its newest snapshot
  Site site;
  std::vector<Snapshot> snapshots;  // up to eight, newest first
};

template <class IO>
void map_json(IO& io, SiteOverview& r) {
  io.record("SiteOverview");
  io.member("diff", r.diff);
  io.member("missions", r.missions);
  io.member("pages", r.pages);
  io.member("site", r.site);
  io.member("snapshots", r.snapshots);
}

// The overview of the site with that id; an unknown id fails as get_site does.
Result<SiteOverview> read_site_overview(Store& store, std::int64_t site_id);

// The same as a dynamic JSON object.
Result<nlohmann::json> site_overview_json(Store& store, std::int64_t site_id);

}  // namespace vx
