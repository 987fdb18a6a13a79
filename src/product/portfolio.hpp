#pragma once
// The portfolio as the dashboard's home and the window's model show it, read
// in one go, and the registration of a site that reuses the one already
// stored under the same origin.

#include <string>
#include <vector>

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

// A site as registered, and whether it was there before.
struct RegisteredSite {
  Site site;
  bool already_there = false;
};

// The site stored under the origin (trailing "/" ignored) when there is one,
// as stored (the name and important pages given are then ignored); otherwise
// a new site. Another connection that stores the same origin in between is
// met by the unique origin: its site is then the answer, as one already there.
Result<RegisteredSite> register_site(Store& store, std::string name, std::string origin,
                                     std::vector<std::string> important);

}  // namespace vx
