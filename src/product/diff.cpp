/*
 * Compares the two newest snapshots of a site and lists the differences as changes.
 * compare_snapshots reads the snapshots and their pages from the store and hands them to
 * diff_of_newest, which callers holding that data can call directly. The list must be newest
 * first: position alone decides which snapshot is current and which is previous, and nothing here
 * sorts it. Pages are compared when both snapshots exist and share a rule version; otherwise a
 * single change says why there is no comparison.
 */
#include "product/diff.hpp"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/json_value.hpp"
#include "store/page_obs.hpp"
#include "store/snapshots.hpp"

namespace vx {
namespace {

using PageMap = std::map<std::string_view, const PageObs*>;

// Page URL to observation, in ascending byte order of the URL; of several
// observations of one URL the last stored one counts.
PageMap page_map(const std::vector<PageObs>& pages) {
  // Keys and pointers refer into `pages`, so that vector must outlive the map and stay unmodified
  // while the map is in use.
  PageMap m;
  for (const auto& p : pages) m[p.url] = &p;
  return m;
}

Change make_change(ChangeKind kind, std::string url, std::string field, std::string before, std::string after,
                   std::string note) {
  return Change{kind, std::move(url), std::move(field), std::move(before), std::move(after), std::move(note)};
}

std::string http_text(std::uint16_t status) { return "HTTP " + std::to_string(status); }

void compare_pages(const std::vector<PageObs>& prev_pages, const std::vector<PageObs>& cur_pages,
                   std::vector<Change>& out) {
  const PageMap prev = page_map(prev_pages);
  const PageMap cur = page_map(cur_pages);
  // New and altered pages come first, in URL order, and vanished pages follow in a second pass.
  // One page can give two changes, one for its status and one for its title.
  for (const auto& [url, page] : cur) {
    auto it = prev.find(url);
    if (it == prev.end()) {
      out.push_back(make_change(ChangeKind::SiteChanged, std::string(url), "presence", "absente",
                                http_text(page->status), NOTE_NEW_PAGE));
      continue;
    }
    const PageObs& before = *it->second;
    if (before.status != page->status) {
      // Only a fall from exactly 200 counts as a new error: 200 to 404 does, while 301 to 404 or
      // 200 to 301 is a plain status change.
      const bool now_error = before.status == 200 && page->status >= 400;
      out.push_back(make_change(ChangeKind::SiteChanged, std::string(url), "http_status",
                                std::to_string(before.status), std::to_string(page->status),
                                now_error ? NOTE_NOW_ERROR : NOTE_STATUS_CHANGED));
    }
    if (before.title != page->title) {
      out.push_back(make_change(ChangeKind::SiteChanged, std::string(url), "title", before.title, page->title,
                                NOTE_TITLE_CHANGED));
    }
  }
  for (const auto& [url, page] : prev) {
    if (!cur.contains(url)) {
      out.push_back(make_change(ChangeKind::SiteChanged, std::string(url), "presence", http_text(page->status),
                                "absente", NOTE_GONE_PAGE));
    }
  }
}

SnapshotDiff diff_of_snapshots(std::optional<Snapshot> current, std::optional<Snapshot> previous,
                               const std::vector<PageObs>& current_pages, const std::vector<PageObs>& previous_pages) {
  SnapshotDiff diff;
  diff.current = std::move(current);
  diff.previous = std::move(previous);
  // The order of the tests matters: each later branch reads snapshots that the earlier ones have
  // shown to be present.
  if (!diff.current) {
    diff.changes.push_back(make_change(ChangeKind::Incomparable, "", "snapshot", "", "", NOTE_NO_AUDIT));
  } else if (!diff.previous) {
    diff.changes.push_back(
        make_change(ChangeKind::Incomparable, "", "snapshot", "", diff.current->created_at, NOTE_FIRST_AUDIT));
  } else if (diff.previous->rule_version != diff.current->rule_version) {
    // With different rules a page difference could come from the method rather than the site, so
    // pages are not compared. The change carries the two stored versions, while its note names the
    // running program's.
    diff.changes.push_back(make_change(ChangeKind::MethodChanged, "", "rule_version", diff.previous->rule_version,
                                       diff.current->rule_version, method_changed_note()));
  } else {
    // Set even when no page differs, so an empty list of changes here means compared and equal.
    diff.comparable = true;
    compare_pages(previous_pages, current_pages, diff.changes);
  }
  return diff;
}

}  // namespace

std::string method_changed_note() {
  return std::string("La m\u00e9thode de contr\u00f4le a chang\u00e9 (") + std::string(RULE_VERSION) +
         "). Vantorix ne pr\u00e9sente pas \u00e7a comme une d\u00e9gradation du site.";
}

std::vector<std::int64_t> compared_snapshot_ids(const std::vector<Snapshot>& newest) {
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < newest.size() && i < 2; ++i) ids.push_back(newest[i].id);
  return ids;
}

SnapshotDiff diff_of_newest(const std::vector<Snapshot>& newest,
                            const std::map<std::int64_t, std::vector<PageObs>>& pages_of) {
  std::optional<Snapshot> current;
  std::optional<Snapshot> previous;
  if (!newest.empty()) current = newest[0];
  if (newest.size() > 1) previous = newest[1];
  const std::vector<PageObs> none;
  auto pages = [&](const std::optional<Snapshot>& s) -> const std::vector<PageObs>& {
    // at() throws when the id has no entry, so a snapshot without pages still needs an empty
    // vector in the map. The result is a reference, which is why `none` lives outside the lambda.
    return s ? pages_of.at(s->id) : none;
  };
  return diff_of_snapshots(current, previous, pages(current), pages(previous));
}

Result<SnapshotDiff> compare_snapshots(Store& store, std::int64_t site_id) {
  auto listed = list_snapshots(store, site_id, 2);
  if (!listed.ok()) return fail(std::move(listed).error());
  auto pages_of = load_page_obs_of(store, compared_snapshot_ids(*listed));
  if (!pages_of.ok()) return fail(std::move(pages_of).error());
  return diff_of_newest(*listed, *pages_of);
}

nlohmann::json diff_json(const SnapshotDiff& d) { return json::to_value(d); }

nlohmann::json diff_json(SnapshotDiff&& d) {
  const SnapshotDiff owned = std::move(d);
  // A named object is an lvalue, so this call picks the const reference overload instead of
  // calling itself again.
  return diff_json(owned);
}

}  // namespace vx
