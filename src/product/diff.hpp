#pragma once
// Comparison of the two newest snapshots of a site: which observed pages
// appeared, disappeared, or changed their HTTP status or visible title.

#include <cstdint>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/product_results.hpp"
#include "records/result.hpp"
#include "store/db.hpp"

namespace vx {

inline constexpr const char* NOTE_NO_AUDIT = "Aucun audit encore. Lancez un premier audit.";
inline constexpr const char* NOTE_FIRST_AUDIT = "Premier audit conserv\u00e9. Pas encore de comparaison.";
inline constexpr const char* NOTE_NOW_ERROR = "une page auparavant accessible renvoie maintenant une erreur";
inline constexpr const char* NOTE_STATUS_CHANGED = "le code HTTP a chang\u00e9";
inline constexpr const char* NOTE_TITLE_CHANGED = "Le titre visible a chang\u00e9.";
inline constexpr const char* NOTE_NEW_PAGE = "Page nouvelle dans le p\u00e9rim\u00e8tre.";
inline constexpr const char* NOTE_GONE_PAGE =
    "Page disparue du p\u00e9rim\u00e8tre. Distinguer suppression volontaire et erreur.";

// The note of a change of rules identifier; it names the running program's
// identifier.
std::string method_changed_note();

// Reads the two newest snapshots of the site and their pages and compares
// them. An unknown site id behaves as a site without snapshots.
Result<SnapshotDiff> compare_snapshots(Store& store, std::int64_t site_id);

// The snapshots whose pages a comparison reads: the ids of the first two of
// a site's snapshots listed newest first.
std::vector<std::int64_t> compared_snapshot_ids(const std::vector<Snapshot>& newest);

// The same comparison of snapshots already read (newest first; only the
// first two count), with the pages of each of those two by snapshot id.
SnapshotDiff diff_of_newest(const std::vector<Snapshot>& newest,
                            const std::map<std::int64_t, std::vector<PageObs>>& pages_of);

// The comparison as a dynamic JSON object: changes, comparable, current,
// previous.
nlohmann::json diff_json(const SnapshotDiff& diff);
nlohmann::json diff_json(SnapshotDiff&& diff);

}  // namespace vx
