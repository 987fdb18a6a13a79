/*
 * Fills a database through the store's own insert and save calls, so a test needs only a path to
 * start from. Both builders open the store, then insert each site before its snapshots and
 * missions, which need the id it returns, and last move some missions out of their first status.
 * Small helpers assemble the records, and store results pass through must(), so a failed step
 * throws at once instead of leaving a partial portfolio to be tested. Stamps, scores and texts are
 * constants or follow from the loop index; no clock or random source is used.
 */
#pragma once
// A portfolio database for the window's screen tests and frame benchmark:
// audited and never-audited sites, changes between snapshots, a
// contradiction, and missions in every status.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/report.hpp"
#include "records/rows.hpp"
#include "store/missions.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"
#include "store/store.hpp"

namespace vx::window_fixture {

// Takes the result by value so that its content can be moved out to the caller. The exception text
// starts with the name of the step, as in "open: ...".
template <class R>
auto must(R result, const char* what) {
  if (!result.ok()) throw std::runtime_error(std::string(what) + ": " + result.error().text());
  // Decided at compile time: a result that cannot be dereferenced carries no value, and 0 is
  // returned just to give the call a type.
  if constexpr (requires { *result; }) {
    return std::move(*result);
  } else {
    return 0;
  }
}

inline PageObs page(std::string url, std::uint16_t status, std::string title, std::int64_t words,
                    std::vector<Claim> claims = {}) {
  PageObs p;
  p.url = std::move(url);
  p.status = status;
  p.title = std::move(title);
  p.word_count = words;
  p.claims = std::move(claims);
  return p;
}

inline std::int64_t snapshot(Store& store, std::int64_t site_id, const std::string& origin, int tech, int content,
                             int geo, const std::string& stamp, const std::vector<PageObs>& pages) {
  AuditReport r;
  // The origin must come without a final slash, as one is added here.
  r.url = origin + "/";
  r.timestamp = stamp;
  r.tech.score = tech;
  r.content.content_score = content;
  r.geo.score = geo;
  return must(save_snapshot(store, site_id, r, pages), "snapshot");
}

inline std::string mission_body(int n) {
  // n ends up in the version number: 3 gives "version 2.3". The heading right after a list and the
  // spaces around a line give the text uneven Markdown.
  return "# Mission " + std::to_string(n) +
         "\n\n## Constat\n\n- La page /versions annonce la version 2." + std::to_string(n) +
         ".\n- L'accueil annonce une autre version.\n### D\u00e9tail\n  Les deux pages se contredisent.  \n"
         "\n## \u00c0 faire\n\nAligner les deux pages sur une seule version.\n";
}

// The screen-test portfolio: three sites (scores in the three gauge colours,
// a name with "##" and French signs, one site never audited), situations of
// several kinds, and four missions (open, open, verified, unverifiable).
inline void build_screens_portfolio(const std::string& db_path) {
  Store store = must(open_store(db_path), "open");
  const Site brume = must(insert_site(store, "Atelier Brume", "https://brume.example", {"/versions"}), "site");
  snapshot(store, brume.id, brume.origin, 87, 64, 42, "2026-03-01T10:00:00Z",
           {page(brume.origin + "/", 200, "Accueil", 420), page(brume.origin + "/versions", 200, "Versions", 310),
            page(brume.origin + "/ancien", 200, "Ancienne page", 120)});
  // Same scores as a week before, so only the pages differ: /versions has a new title, /ancien
  // went from 200 to 404, and the home page gained ten words.
  snapshot(store, brume.id, brume.origin, 87, 64, 42, "2026-03-08T10:00:00Z",
           {page(brume.origin + "/", 200, "Accueil", 430),
            page(brume.origin + "/versions", 200, "Versions publi\u00e9es", 310),
            page(brume.origin + "/ancien", 404, "", 0)});

  // ImGui hides what follows "##" in a label, so this name would be cut after "Café" if drawn as
  // one.
  const Site noir =
      must(insert_site(store, "Caf\u00e9 ##Noir \u00ab\u00a0\u0153uvre\u00a0\u00bb \u2014 5\u202f\u20ac\u2026",
                       "https://noir.example", {}),
           "site");
  // The contradiction: two pages of one snapshot claim 2.4.1 and 2.5.0 under the same key. /panne
  // has status 0 and no title.
  snapshot(store, noir.id, noir.origin, 59, 80, 100, "2026-03-02T09:00:00Z",
           {page(noir.origin + "/", 200, "", 250, {Claim{"korvalin.version", "2.4.1", "v 2.4.1", noir.origin + "/"}}),
            page(noir.origin + "/versions", 200, "Versions", 180,
                 {Claim{"korvalin.version", "2.5.0", "v 2.5.0", noir.origin + "/versions"}}),
            page(noir.origin + "/panne", 0, "", 0)});

  must(insert_site(store, "Jamais audit\u00e9", "https://jamais.example", {}), "site");

  for (int i = 1; i <= 4; ++i) {
    NewMission m;
    m.site_id = i <= 2 ? brume.id : noir.id;
    m.title = "Aligner la version annonc\u00e9e (" + std::to_string(i) + ")";
    m.body_md = mission_body(i);
    m.expected_json = R"({"url":"https://brume.example/versions"})";
    const std::int64_t id = must(insert_mission(store, m), "mission");
    // Missions 1 and 2 keep the status they were inserted with.
    if (i == 3) must(update_mission_status(store, id, "verified", "La page r\u00e9pond 200 avec le bon titre."), "status");
    if (i == 4) must(update_mission_status(store, id, "unverifiable", "Page injoignable."), "status");
  }
}

// A larger portfolio for the frame benchmark: `sites` sites (every fifth
// never audited, the others with two snapshots and a change), `missions`
// missions spread over them.
inline void build_large_portfolio(const std::string& db_path, int sites, int missions) {
  Store store = must(open_store(db_path), "open");
  std::vector<std::int64_t> ids;
  for (int i = 0; i < sites; ++i) {
    const std::string origin = "https://site" + std::to_string(i) + ".example";
    const Site s = must(insert_site(store, "Site num\u00e9ro " + std::to_string(i), origin, {"/versions"}), "site");
    ids.push_back(s.id);
    // Skips sites 4, 9, 14 and so on. Their ids are already in the list, so missions can still
    // fall on them.
    if (i % 5 == 4) continue;
    // Spreads the scores over 0 to 100 without repeating a base in the first 101 sites. Site 3
    // gives 111 % 101 = 10, then 40 and 70.
    const int base = (i * 37) % 101;
    snapshot(store, s.id, origin, base, (base + 30) % 101, (base + 60) % 101, "2026-03-01T10:00:00Z",
             {page(origin + "/", 200, "Accueil", 400), page(origin + "/versions", 200, "Versions", 300)});
    snapshot(store, s.id, origin, base, (base + 30) % 101, (base + 60) % 101, "2026-03-08T10:00:00Z",
             {page(origin + "/", 200, "Accueil", 410), page(origin + "/versions", 404, "", 0)});
  }
  for (int i = 0; i < missions; ++i) {
    NewMission m;
    // Goes round the sites in turn, so at least one site is needed as soon as there is a mission.
    m.site_id = ids[static_cast<std::size_t>(i) % ids.size()];
    m.title = "Mission " + std::to_string(i);
    m.body_md = mission_body(i);
    m.expected_json = "{}";
    const std::int64_t id = must(insert_mission(store, m), "mission");
    // Closes missions 1, 4, 7 and so on, one in three.
    if (i % 3 == 1) must(update_mission_status(store, id, "verified", "V\u00e9rifi\u00e9e."), "status");
  }
}

}  // namespace vx::window_fixture
