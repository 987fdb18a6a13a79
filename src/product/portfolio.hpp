#pragma once
// The portfolio as the dashboard's home and the window's model show it, read
// in one go; the limits on a new site's fields; and the registration of a
// site that reuses the one already stored under the same origin.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fetch/guard.hpp"
#include "product/situations.hpp"
#include "records/result.hpp"
#include "records/rows.hpp"
#include "store/db.hpp"

namespace vx {

// Everything the portfolio's overview shows.
struct PortfolioView {
  std::vector<Site> sites;                    // ascending id
  std::vector<std::vector<Snapshot>> newest;  // per site, in the order of `sites`: its two newest, newest first
  std::vector<ActionItem> situations;         // as list_actions gives them
  std::vector<MissionRecord> missions;        // every site's, newest first
};

// The sites, the two newest snapshots of each (read in one pass over the
// snapshots), the situations and every mission. The first failing read's
// error, nothing partial.
Result<PortfolioView> read_portfolio(Store& store);

// The limits on the fields of a new site, whatever creates it (dashboard,
// command line, window), each counted on the text as it is stored. The URL
// limit of the guard bounds the origin and each important page.
inline constexpr std::size_t SITE_NAME_MAX_CHARS = 256;
inline constexpr std::size_t SITE_ORIGIN_MAX_BYTES = MAX_URL_LENGTH;
inline constexpr std::size_t IMPORTANT_PAGES_MAX = 50;
inline constexpr std::size_t IMPORTANT_PAGE_MAX_BYTES = MAX_URL_LENGTH;

// The refusals, each naming its field and the limit above.
inline constexpr std::string_view SITE_NAME_TOO_LONG = "Nom trop long : 256 caract\u00e8res au plus.";
inline constexpr std::string_view SITE_ORIGIN_TOO_LONG = "Origine trop longue : 2048 octets au plus.";
inline constexpr std::string_view TOO_MANY_IMPORTANT_PAGES = "Trop de pages importantes : 50 au plus.";
// "Page importante {number} trop longue : 2048 octets au plus.", the pages
// numbered from 1 in the order given.
std::string important_page_too_long(std::size_t number);

// The fields of a new site against the limits, in this order: the name (its
// Unicode characters; each byte that belongs to no valid UTF-8 sequence
// counts as one, so that a text the command line or the dashboard would not
// pass cannot slip under the limit either), the origin without its trailing
// "/" (as insert_site stores it), the number of important pages, then each
// page. The first field past its limit fails with its text above (kind
// Message).
Status<> check_site_fields(std::string_view name, std::string_view origin,
                           const std::vector<std::string>& important);

// The command line's add: a new site stored by insert_site once its fields
// pass check_site_fields; an origin already stored fails with the UNIQUE
// constraint's error, as insert_site gives it.
Result<Site> add_site(Store& store, std::string name, std::string origin, std::vector<std::string> important);

// A site as registered, and whether it was there before.
struct RegisteredSite {
  Site site;
  bool already_there = false;
};

// Fields past a limit of check_site_fields are refused first, before the
// origin is looked up. Then the site stored under the origin (trailing "/"
// ignored) when there is one, as stored (the name and important pages given
// are then ignored); otherwise a new site. Another connection that stores
// the same origin in between is met by the unique origin: its site is then
// the answer, as one already there.
Result<RegisteredSite> register_site(Store& store, std::string name, std::string origin,
                                     std::vector<std::string> important);

}  // namespace vx
