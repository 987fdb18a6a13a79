/*
 * Turns a stored site into one saved snapshot. The home page is audited first and its failure ends
 * the run; the site's URLs are then fetched one after another, and a page that can't be fetched is
 * recorded rather than fatal. Claims gathered from the fetched pages are compared across the whole
 * site. The store is written once, after all fetching, so an error before that point leaves no
 * snapshot behind.
 */
#include "product/site_audit.hpp"

#include <algorithm>
#include <utility>

#include "analysis/consistency.hpp"
#include "analysis/document.hpp"
#include "fetch/fetch.hpp"
#include "product/page_audit.hpp"
#include "records/json_value.hpp"
#include "records/text.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"

namespace vx {

std::vector<std::string> site_audit_urls(const Site& site) {
  std::vector<std::string> urls;
  urls.reserve(site.important.size() + 1);
  urls.push_back(site.origin);
  for (const auto& entry : site.important) {
    if (entry.starts_with("http")) {
      urls.push_back(entry);
    } else if (auto joined = join_url(site.origin, entry)) {
      urls.push_back(std::move(*joined));
    }
  }
  // std::unique removes only neighbouring duplicates, so the sort has to come first. It also fixes
  // which URLs audit_site keeps when it cuts the list at its cap.
  std::sort(urls.begin(), urls.end());
  urls.erase(std::unique(urls.begin(), urls.end()), urls.end());
  return urls;
}

std::uint64_t count_white_space_words(std::string_view s) {
  std::uint64_t n = 0;
  bool in_word = false;
  std::size_t i = 0;
  while (i < s.size()) {
    // decode_utf8 moves `i` past the character it read; the loop has no other step. A word is
    // counted at its first character: "a  b" gives 2, while empty or blank text gives 0.
    const char32_t cp = text::decode_utf8(s, i);
    if (text::is_white_space(cp)) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++n;
    }
  }
  return n;
}

Result<AuditOutcome> audit_site(Store& store, const HttpClient& client, const Site& site) {
  const std::vector<std::string> urls = site_audit_urls(site);

  auto home = audit_url(client, site.origin, std::nullopt);
  if (!home.ok()) return fail(std::move(home).error());
  const AuditReport& report = *home;

  std::vector<PageObs> observations;
  std::vector<Claim> all_claims;
  // With 25 URLs, the first 20 in byte order are observed, whatever their order in the site's
  // record.
  const std::size_t count = std::min(urls.size(), MAX_OBSERVED_PAGES);
  observations.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto fetched = fetch_page(client, urls[i], OBSERVATION_BUDGET_SECS, OBSERVATION_CAP);
    PageObs obs;
    // A failed fetch leaves an observation holding just the requested URL and default fields, so
    // it still counts in `outcome.pages`.
    if (!fetched.ok()) {
      obs.url = urls[i];
      observations.push_back(std::move(obs));
      continue;
    }
    const Document doc = parse_document(fetched->body);
    std::vector<Claim> claims = extract_claims(fetched->final_url, fetched->body);
    // Copied here because `claims` is moved into the observation below; likewise, `final_url` may
    // be moved only after extract_claims has used it.
    all_claims.insert(all_claims.end(), claims.begin(), claims.end());
    obs.url = std::move(fetched->final_url);
    obs.status = fetched->status;
    obs.title = doc.title;
    obs.h1 = doc.h1.empty() ? std::string() : doc.h1.front();
    obs.word_count = static_cast<std::int64_t>(count_white_space_words(doc.text));
    obs.content_score = report.content.content_score;
    obs.claims = std::move(claims);
    observations.push_back(std::move(obs));
  }

  std::vector<Contradiction> contradictions = find_contradictions(all_claims);

  auto snapshot_id = save_snapshot(store, site.id, report, observations);
  if (!snapshot_id.ok()) return fail(std::move(snapshot_id).error());

  AuditOutcome outcome;
  outcome.site = clone_site(site);
  outcome.snapshot_id = *snapshot_id;
  outcome.tech_score = report.tech.score;
  outcome.content_score = report.content.content_score;
  outcome.geo_score = report.geo.score;
  outcome.pages = observations.size();
  outcome.contradictions = std::move(contradictions);
  return outcome;
}

Result<AuditOutcome> audit_site_by_id(Store& store, const HttpClient& client, std::int64_t site_id) {
  auto site = get_site(store, site_id);
  if (!site) return fail(std::move(site).error());
  return audit_site(store, client, *site);
}

nlohmann::json audit_outcome_json(AuditOutcome o) { return json::to_value(o); }

}  // namespace vx
