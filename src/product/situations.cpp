/*
 * Builds the list of situations and the overview of one site from stored data, without fetching or
 * writing anything. Both paths read a site's newest snapshots, load the pages of the compared ones
 * in a single read, and let diff_of_newest work on those loaded pages. Each read is checked before
 * the next, and the first error is returned in place of a partial result.
 */
#include "product/situations.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "analysis/consistency.hpp"
#include "product/diff.hpp"
#include "records/json_value.hpp"
#include "store/missions.hpp"
#include "store/page_obs.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"

namespace vx {
namespace {

constexpr std::size_t MAX_CHANGE_ITEMS = 5;
// A site's newest snapshots that its situations compare.
constexpr std::size_t COMPARED_SNAPSHOTS = 2;
// Length of the history shown in the overview; pages are loaded just for the snapshots among these
// that are compared.
constexpr std::size_t OVERVIEW_SNAPSHOTS = 8;

std::vector<Claim> all_claims(const std::vector<PageObs>& pages) {
  std::vector<Claim> claims;
  for (const auto& p : pages) claims.insert(claims.end(), p.claims.begin(), p.claims.end());
  return claims;
}

}  // namespace

Result<std::vector<std::vector<Snapshot>>> newest_snapshots_of(Store& store, const std::vector<Site>& sites) {
  std::vector<std::int64_t> ids;
  ids.reserve(sites.size());
  // The ids keep the order of `sites`, since list_actions_of pairs sites and snapshots by index.
  for (const Site& site : sites) ids.push_back(site.id);
  return list_snapshots_of(store, ids, COMPARED_SNAPSHOTS);
}

Result<std::vector<ActionItem>> list_actions(Store& store) {
  auto sites = list_sites(store);
  if (!sites.ok()) return fail(std::move(sites).error());
  auto newest = newest_snapshots_of(store, *sites);
  if (!newest.ok()) return fail(std::move(newest).error());
  return list_actions_of(store, *sites, *newest);
}

// `newest` must have an entry for each site, an empty one included, because it is indexed with the
// site's position.
Result<std::vector<ActionItem>> list_actions_of(Store& store, const std::vector<Site>& sites,
                                                const std::vector<std::vector<Snapshot>>& newest) {
  // The pages of every compared snapshot in one read.
  std::vector<std::int64_t> snapshot_ids;
  for (const std::vector<Snapshot>& snaps : newest) {
    for (std::int64_t id : compared_snapshot_ids(snaps)) snapshot_ids.push_back(id);
  }
  auto pages_of = load_page_obs_of(store, snapshot_ids);
  if (!pages_of.ok()) return fail(std::move(pages_of).error());

  std::vector<ActionItem> items;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const Site& site = sites[i];
    // Remembers where this site's items begin; if the size is unchanged after both loops, nothing
    // was found and the "ok" item is added.
    const std::size_t first = items.size();
    const SnapshotDiff diff = diff_of_newest(newest[i], *pages_of);

    std::size_t listed = 0;
    for (const Change& c : diff.changes) {
      // With seven changes, five are added and the sixth ends the loop. Contradictions below have
      // no such cap.
      if (listed++ == MAX_CHANGE_ITEMS) break;
      items.push_back(ActionItem{site.id, site.name, std::string(change_kind_lower(c.kind)), c.note,
                                 c.url.empty() ? site.origin : c.url});
    }

    if (diff.current) {
      // The pages looked up here were loaded above through compared_snapshot_ids, so the current
      // snapshot of the diff has to be among those ids.
      for (const Contradiction& c : find_contradictions(all_claims(pages_of->at(diff.current->id)))) {
        // The link goes to the source of the first version listed, or to the site's origin when
        // there are no values.
        items.push_back(ActionItem{site.id, site.name, "consistency", "Contradiction sur " + c.key,
                                   c.values.empty() ? site.origin : c.values.front().second});
      }
    }

    if (items.size() == first) {
      items.push_back(ActionItem{site.id, site.name, "ok", NOTE_NOTHING_NEW, site.origin});
    }
  }
  return items;
}

Result<SiteOverview> read_site_overview(Store& store, std::int64_t site_id) {
  auto site = get_site(store, site_id);
  if (!site.ok()) return fail(std::move(site).error());

  auto snaps = list_snapshots(store, site_id, OVERVIEW_SNAPSHOTS);
  if (!snaps.ok()) return fail(std::move(snaps).error());

  // The newest two snapshots' pages serve both the page list and the
  // comparison.
  auto pages_of = load_page_obs_of(store, compared_snapshot_ids(*snaps));
  if (!pages_of.ok()) return fail(std::move(pages_of).error());
  SnapshotDiff diff = diff_of_newest(*snaps, *pages_of);
  std::vector<PageObs> pages;
  // Taken out of the loaded pages only after diff_of_newest has read them. A site without
  // snapshots has no front element and keeps an empty page list.
  if (!snaps->empty()) pages = std::move(pages_of->at(snaps->front().id));

  auto missions = list_missions(store, site_id);
  if (!missions.ok()) return fail(std::move(missions).error());

  // The initialisers follow the declaration order of SiteOverview, which must be kept when a field
  // is added.
  return SiteOverview{std::move(diff), std::move(*missions), std::move(pages), std::move(*site), std::move(*snaps)};
}

Result<nlohmann::json> site_overview_json(Store& store, std::int64_t site_id) {
  auto overview = read_site_overview(store, site_id);
  if (!overview.ok()) return fail(std::move(overview).error());
  return json::to_value(*overview);
}

}  // namespace vx
