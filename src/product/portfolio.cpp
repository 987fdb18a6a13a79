/*
 * Reads the whole portfolio for display and registers sites after checking the size of their
 * fields. The portfolio is read in steps that build on each other: the sites, their newest
 * snapshots, then the situations drawn from both, and the missions last. Registration looks for
 * the origin before inserting and looks again if the insert reports a duplicate, so two callers
 * with the same origin end up with one site.
 */
#include "product/portfolio.hpp"

#include <optional>
#include <utility>

#include "records/error.hpp"
#include "records/text.hpp"
#include "store/missions.hpp"
#include "store/sites.hpp"

namespace vx {

// The first read that fails returns its error, so a caller gets a complete view or none.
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

std::string important_page_too_long(std::size_t number) {
  return "Page importante " + std::to_string(number) + " trop longue : " + std::to_string(IMPORTANT_PAGE_MAX_BYTES) +
         " octets au plus.";
}

Status<> check_site_fields(std::string_view name, std::string_view origin,
                           const std::vector<std::string>& important) {
  // The byte size bounds the characters: a short name is never decoded.
  if (name.size() > SITE_NAME_MAX_CHARS && text::char_count(name) > SITE_NAME_MAX_CHARS) {
    return fail(AuditError::message(std::string(SITE_NAME_TOO_LONG)));
  }
  // The origin is measured in its trimmed form, so what trimming removes does not count against
  // the limit.
  if (trim_origin(origin).size() > SITE_ORIGIN_MAX_BYTES) {
    return fail(AuditError::message(std::string(SITE_ORIGIN_TOO_LONG)));
  }
  if (important.size() > IMPORTANT_PAGES_MAX) {
    return fail(AuditError::message(std::string(TOO_MANY_IMPORTANT_PAGES)));
  }
  for (std::size_t i = 0; i < important.size(); ++i) {
    if (important[i].size() > IMPORTANT_PAGE_MAX_BYTES) {
      // Pages are numbered from 1 for the reader: index 0 is reported as page 1. The first page
      // that is too long ends the check.
      return fail(AuditError::message(important_page_too_long(i + 1)));
    }
  }
  return {};
}

Result<Site> add_site(Store& store, std::string name, std::string origin, std::vector<std::string> important) {
  // The fields are checked before the store is touched.
  if (auto checked = check_site_fields(name, origin, important); !checked) return fail(std::move(checked).error());
  return insert_site(store, std::move(name), std::move(origin), std::move(important));
}

Result<RegisteredSite> register_site(Store& store, std::string name, std::string origin,
                                     std::vector<std::string> important) {
  if (auto checked = check_site_fields(name, origin, important); !checked) return fail(std::move(checked).error());
  auto found = find_site_by_origin(store, origin);
  if (!found) return fail(std::move(found).error());
  // The flag tells the caller that the site already existed. It is returned as stored: the name
  // and pages given here are not applied to it.
  if (*found) return RegisteredSite{std::move(**found), true};

  // The origin is passed without a move because the second lookup below still needs it.
  auto inserted = insert_site(store, std::move(name), origin, std::move(important));
  if (inserted) return RegisteredSite{std::move(*inserted), false};
  if (!is_duplicate_origin(inserted.error())) return fail(std::move(inserted).error());

  // Another connection stored the origin between the lookup and the insert.
  auto again = find_site_by_origin(store, origin);
  if (!again) return fail(std::move(again).error());
  // The duplicate may be gone again by now. The insert's own error is then the one to report; it
  // is still intact, since it has only been inspected so far.
  if (!*again) return fail(std::move(inserted).error());
  return RegisteredSite{std::move(**again), true};
}

}  // namespace vx
