#include "product/portfolio.hpp"

#include <optional>
#include <utility>

#include "store/missions.hpp"
#include "store/sites.hpp"

namespace vx {

Result<PortfolioView> read_portfolio(Store& store) {
  PortfolioView view;
  auto sites = list_sites(store);
  if (!sites) return fail(std::move(sites).error());
  view.sites = std::move(*sites);

  auto newest = newest_snapshots_of(store, view.sites);
  if (!newest) return fail(std::move(newest).error());
  view.newest = std::move(*newest);

  // The situations come from the same sites and snapshots.
  auto actions = list_actions_of(store, view.sites, view.newest);
  if (!actions) return fail(std::move(actions).error());
  view.situations = std::move(*actions);

  auto missions = list_missions(store, std::nullopt);
  if (!missions) return fail(std::move(missions).error());
  view.missions = std::move(*missions);
  return view;
}

Result<RegisteredSite> register_site(Store& store, std::string name, std::string origin,
                                     std::vector<std::string> important) {
  auto found = find_site_by_origin(store, origin);
  if (!found) return fail(std::move(found).error());
  if (*found) return RegisteredSite{std::move(**found), true};

  auto inserted = insert_site(store, std::move(name), origin, std::move(important));
  if (inserted) return RegisteredSite{std::move(*inserted), false};
  if (!is_duplicate_origin(inserted.error())) return fail(std::move(inserted).error());

  // Another connection stored the origin between the lookup and the insert.
  auto again = find_site_by_origin(store, origin);
  if (!again) return fail(std::move(again).error());
  if (!*again) return fail(std::move(inserted).error());
  return RegisteredSite{std::move(**again), true};
}

}  // namespace vx
