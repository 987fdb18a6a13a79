#pragma once
// The dashboard's own JSON answers, each a record with its description
// (`map_json`, see records/json_write.hpp). An answer lists the members of
// every object in ascending byte order of their keys, whatever their order
// here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "product/portfolio.hpp"
#include "product/situations.hpp"
#include "records/rows.hpp"
#include "records/version.hpp"
#include "store/snapshots.hpp"

namespace vx {

// One card of the home: a site with its two newest snapshots.
struct HomeCard {
  Site site;
  std::optional<Snapshot> latest;
  std::optional<Snapshot> previous;
};

template <class IO>
void map_json(IO& io, HomeCard& r) {
  io.record("HomeCard");
  io.member("latest", r.latest);
  io.member("previous", r.previous);
  io.member("site", r.site);
}

// The body of GET /api/home.
struct HomeAnswer {
  std::vector<HomeCard> cards;
  std::vector<MissionRecord> missions;
  std::string product = PRODUCT_NAME;
  std::string rule_version = std::string(RULE_VERSION);
  std::vector<Site> sites;
  std::vector<ActionItem> situations;
  std::string version = PRODUCT_VERSION;
};

template <class IO>
void map_json(IO& io, HomeAnswer& r) {
  io.record("HomeAnswer");
  io.member("cards", r.cards);
  io.member("missions", r.missions);
  io.member("product", r.product);
  io.member("rule_version", r.rule_version);
  io.member("sites", r.sites);
  io.member("situations", r.situations);
  io.member("version", r.version);
}

// The home of a portfolio read in one go: its sites, one card a site in the
// same order, its situations and its missions.
HomeAnswer home_answer(PortfolioView portfolio);

// The body of POST /api/sites/{id}/missions: the new missions' ids.
struct MissionIdsAnswer {
  std::vector<std::int64_t> mission_ids;
};

template <class IO>
void map_json(IO& io, MissionIdsAnswer& r) {
  io.record("MissionIdsAnswer");
  io.member("mission_ids", r.mission_ids);
}

// The body of an answer that reports an error.
struct ErrorAnswer {
  std::string error;
};

template <class IO>
void map_json(IO& io, ErrorAnswer& r) {
  io.record("ErrorAnswer");
  io.member("error", r.error);
}

}  // namespace vx
