/*
 * Builds the home answer from the portfolio, pairing `sites[i]` with `newest[i]`, which must
 * therefore hold an entry for each site, even an empty one.
 */
#include "dashboard/answers.hpp"

#include <utility>

namespace vx {

HomeAnswer home_answer(PortfolioView portfolio) {
  HomeAnswer home;
  home.cards.reserve(portfolio.sites.size());
  for (std::size_t i = 0; i < portfolio.sites.size(); ++i) {
    std::vector<Snapshot>& snaps = portfolio.newest[i];
    // The site is copied because the whole list moves into the answer after the loop.
    HomeCard card{portfolio.sites[i], std::nullopt, std::nullopt};
    if (snaps.size() > 0) card.latest = std::move(snaps[0]);
    if (snaps.size() > 1) card.previous = std::move(snaps[1]);
    home.cards.push_back(std::move(card));
  }
  home.sites = std::move(portfolio.sites);
  home.situations = std::move(portfolio.situations);
  home.missions = std::move(portfolio.missions);
  return home;
}

}  // namespace vx
