/*
 * Turns stored data into the plain structures the views draw. The portfolio is read through a
 * store, given or opened from a path, and its parts are moved into rows; a dossier is built from
 * the store's overview JSON. Store failures are passed on as errors, while missing or mistyped
 * JSON members just leave defaults.
 */
#include "native_ui/model.hpp"

#include <utility>

#include "product/portfolio.hpp"
#include "store/paths.hpp"
#include "store/store.hpp"

namespace vx::native_ui {

namespace {

// Gives null for a non-object or an absent name, so lookups can be chained without exceptions. The
// pointer refers into `v` and is valid only while that value lives unchanged.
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
  // Tested first because nlohmann also counts unsigned values as integers, and those above the
  // signed 64-bit maximum would not survive the signed read below. Further down, -3 gives 0, and
  // so do 12.5 and "12".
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
  auto view = read_portfolio(store);
  if (!view) return fail(std::move(view).error());
  Portfolio p;
  p.rows.reserve(view->sites.size());
  // `sites` and `newest` are parallel: entry i of `newest` lists the audits of site i. An empty
  // list leaves the row without a latest one.
  for (std::size_t i = 0; i < view->sites.size(); ++i) {
    PortfolioRow row{std::move(view->sites[i]), std::nullopt};
    if (!view->newest[i].empty()) row.latest = std::move(view->newest[i].front());
    p.rows.push_back(std::move(row));
  }
  p.situations = std::move(view->situations);
  p.missions = std::move(view->missions);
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
      // An empty title counts as missing, so the URL becomes the label. An entry with neither is
      // still added, with its label left at the default.
      if (const std::string* title = string_member(e, "title"); title != nullptr && !title->empty()) {
        page.label = *title;
      } else if (const std::string* url = string_member(e, "url")) {
        page.label = *url;
      }
      const std::uint64_t status = count_member(e, "status");
      // A status that does not fit 16 bits becomes 0 instead of being cut: 70000 would otherwise
      // turn into 4464.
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
  // Guarantees at least one line, whether the diff is absent, empty or has no usable notes.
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
  // Every kind other than "ok" counts as to be treated, including kinds added later.
  for (const ActionItem& a : portfolio.situations) c.to_treat += a.kind != "ok" ? 1 : 0;
  for (const MissionRecord& m : portfolio.missions) c.open_missions += m.status == "open" ? 1 : 0;
  return c;
}

}  // namespace vx::native_ui
