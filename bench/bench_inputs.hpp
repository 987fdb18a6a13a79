#pragma once
// Inputs the store, product and dashboard benchmarks share: the names of a
// report's twelve technical checks and the observed pages of one snapshot.
#include <string>
#include <vector>

#include "store/page_obs.hpp"

namespace vx::bench {

// The technical checks a benchmark report fills in.
inline constexpr const char* CHECK_NAMES[] = {
    "canonical", "h1", "https", "lang", "meta_description", "robots_txt",
    "sitemap", "title", "viewport", "og_tags", "structured_data", "alt_text"};

// Twenty observed pages of `origin` for a snapshot numbered `variant`: which
// pages, their status, title and version claim move with it, so that two
// variants compare with changes.
inline std::vector<PageObs> observed_pages(const std::string& origin, int variant) {
  std::vector<PageObs> v;
  for (int i = 0; i < 20; ++i) {
    PageObs p;
    p.url = origin + "/page-" + std::to_string((i * 7 + variant) % 23);
    p.status = (i + variant) % 5 == 0 ? 404 : 200;
    p.title = "Titre de la page " + std::to_string(i + (variant % 3));
    p.h1 = "Titre";
    p.word_count = 800;
    p.content_score = 60;
    p.claims = {Claim{"korvalin.version", variant % 2 ? "2.4.1" : "2.5.0", "Korvalin 2.4.1", p.url}};
    v.push_back(std::move(p));
  }
  return v;
}

}  // namespace vx::bench
