#pragma once
// The window's model, read from the database by two loaders that open the
// store, read and close it again: the portfolio (sites with their newest
// scores, situations, missions) and the dossier of one site.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "product/situations.hpp"
#include "records/result.hpp"
#include "records/rows.hpp"

namespace vx::native_ui {

// One site with the summary of its newest snapshot (absent: never audited).
struct PortfolioRow {
  Site site;
  std::optional<Snapshot> latest;
};

// Replaced whole on every reload, never edited in place.
struct Portfolio {
  std::vector<PortfolioRow> rows;         // ascending site id
  std::vector<ActionItem> situations;     // as list_actions returns them
  std::vector<MissionRecord> missions;    // every site, newest first
};

struct DossierPage {
  std::string label;  // title when non-empty, else URL, else empty
  std::uint16_t status = 0;
  std::uint64_t word_count = 0;
};

inline constexpr const char* NO_COMPARABLE_CHANGE = "Pas de changement comparable.";

struct Dossier {
  std::string site_name = "Site";
  std::string origin;
  std::vector<DossierPage> pages;
  std::vector<std::string> changes;  // never empty once loaded
  std::int64_t site_id = 0;
};

// The whole model; the first failing step's error, nothing partial.
Result<Portfolio> load_portfolio(const std::filesystem::path& db_path);
// The same, read through a store already open.
Result<Portfolio> load_portfolio(Store& store);

// The dossier of one site from its overview.
Result<Dossier> load_dossier(const std::filesystem::path& db_path, std::int64_t site_id);

// The dossier read from an overview object; missing or malformed members
// take their defaults and never fail.
Dossier dossier_from_overview(const nlohmann::json& overview, std::int64_t site_id);

// The four figures of the home view.
struct HomeCounts {
  std::size_t sites = 0;
  std::size_t audited = 0;        // rows with a newest snapshot
  std::size_t to_treat = 0;       // situations whose kind is not exactly "ok"
  std::size_t open_missions = 0;  // missions whose status is exactly "open"
};
HomeCounts home_counts(const Portfolio& portfolio);

}  // namespace vx::native_ui
