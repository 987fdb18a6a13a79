#include "native_ui/model.hpp"

#include <utility>

#include "store/missions.hpp"
#include "store/paths.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"
#include "store/store.hpp"

namespace vx::native_ui {

namespace {

const nlohmann::json* member(const nlohmann::json& v, const char* name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

const std::string* string_member(const nlohmann::json& v, const char* name) {
  const nlohmann::json* m = member(v, name);
  return m != nullptr && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

// A non-negative integer member, else 0.
std::uint64_t count_member(const nlohmann::json& v, const char* name) {
  const nlohmann::json* m = member(v, name);
  if (m == nullptr) return 0;
  if (m->is_number_unsigned()) return m->get<std::uint64_t>();
  if (m->is_number_integer()) {
    const auto i = m->get<std::int64_t>();
    return i < 0 ? 0 : static_cast<std::uint64_t>(i);
  }
  return 0;
}

}  // namespace

Result<Portfolio> load_portfolio(const std::filesystem::path& db_path) {
  auto store = open_store(db_path_text(db_path));
  if (!store) return fail(std::move(store).error());
  return load_portfolio(*store);
}

Result<Portfolio> load_portfolio(Store& store) {
  auto sites = list_sites(store);
  if (!sites) return fail(std::move(sites).error());
  // The two newest snapshots of every site serve both the rows and the
  // situations.
  std::vector<std::vector<Snapshot>> newest;
  newest.reserve(sites->size());
  for (const Site& site : *sites) {
    auto snaps = list_snapshots(store, site.id, 2);
    if (!snaps) return fail(std::move(snaps).error());
    newest.push_back(std::move(*snaps));
  }
  auto actions = list_actions_of(store, *sites, newest);
  if (!actions) return fail(std::move(actions).error());
  Portfolio p;
  p.rows.reserve(sites->size());
  for (std::size_t i = 0; i < sites->size(); ++i) {
    PortfolioRow row{std::move((*sites)[i]), std::nullopt};
    if (!newest[i].empty()) row.latest = std::move(newest[i].front());
    p.rows.push_back(std::move(row));
  }
  p.situations = std::move(*actions);
  auto missions = list_missions(store, std::nullopt);
  if (!missions) return fail(std::move(missions).error());
  p.missions = std::move(*missions);
  return p;
}

Dossier dossier_from_overview(const nlohmann::json& overview, std::int64_t site_id) {
  Dossier d;
  d.site_id = site_id;
  if (const nlohmann::json* site = member(overview, "site")) {
    if (const std::string* name = string_member(*site, "name")) d.site_name = *name;
    if (const std::string* origin = string_member(*site, "origin")) d.origin = *origin;
  }
  if (const nlohmann::json* pages = member(overview, "pages"); pages != nullptr && pages->is_array()) {
    d.pages.reserve(pages->size());
    for (const nlohmann::json& e : *pages) {
      DossierPage page;
      if (const std::string* title = string_member(e, "title"); title != nullptr && !title->empty()) {
        page.label = *title;
      } else if (const std::string* url = string_member(e, "url")) {
        page.label = *url;
      }
      const std::uint64_t status = count_member(e, "status");
      page.status = status > 0xFFFF ? 0 : static_cast<std::uint16_t>(status);
      page.word_count = count_member(e, "word_count");
      d.pages.push_back(std::move(page));
    }
  }
  if (const nlohmann::json* diff = member(overview, "diff")) {
    if (const nlohmann::json* changes = member(*diff, "changes"); changes != nullptr && changes->is_array()) {
      for (const nlohmann::json& e : *changes) {
        if (const std::string* note = string_member(e, "note"); note != nullptr && !note->empty()) {
          d.changes.push_back(*note);
        }
      }
    }
  }
  if (d.changes.empty()) d.changes.emplace_back(NO_COMPARABLE_CHANGE);
  return d;
}

Result<Dossier> load_dossier(const std::filesystem::path& db_path, std::int64_t site_id) {
  auto store = open_store(db_path_text(db_path));
  if (!store) return fail(std::move(store).error());
  auto overview = site_overview_json(*store, site_id);
  if (!overview) return fail(std::move(overview).error());
  return dossier_from_overview(*overview, site_id);
}

HomeCounts home_counts(const Portfolio& portfolio) {
  HomeCounts c;
  c.sites = portfolio.rows.size();
  for (const PortfolioRow& r : portfolio.rows) c.audited += r.latest.has_value() ? 1 : 0;
  for (const ActionItem& a : portfolio.situations) c.to_treat += a.kind != "ok" ? 1 : 0;
  for (const MissionRecord& m : portfolio.missions) c.open_missions += m.status == "open" ? 1 : 0;
  return c;
}

}  // namespace vx::native_ui
