/*
 * Builds a GEO kit report from an address as a user typed it, fetching the page, then llms.txt and
 * robots.txt at the root of its origin. A bad address or a failed page fetch ends in an outcome
 * holding a failure message, while the two side files are optional and their absence is passed on
 * to build_geo_kit.
 */
#include "product/geo_kit_run.hpp"

#include <utility>

#include "analysis/geo_kit.hpp"
#include "fetch/guard.hpp"
#include "records/text.hpp"

namespace vx {

namespace {

GeoKitOutcome kit_failure(const std::string& message, std::optional<std::string> reason = std::nullopt) {
  GeoKitOutcome o;
  o.failure = geo_kit_failure(message, std::move(reason));
  return o;
}

}  // namespace

std::string geo_kit_invalid_url_message() {
  return "URL invalide (format : https://" + std::string(GEO_KIT_EXAMPLE_SITE) + ")";
}

std::string geo_kit_unreachable_message() {
  return "Site injoignable \u2014 v\u00e9rifiez le format de votre URL (https://" + std::string(GEO_KIT_EXAMPLE_SITE) +
         ")";
}

std::string geo_kit_url(std::string_view typed) {
  std::string url(text::trim(typed));
  if (!url.starts_with("http://") && !url.starts_with("https://")) url.insert(0, "https://");
  return url;
}

GeoKitOutcome geo_kit_through(PageFetcher& fetcher, std::string_view typed) {
  // Refused as the fetch would refuse it, before any copy or split of the text.
  if (auto ok = check_url_text(typed); !ok) return kit_failure(geo_kit_unreachable_message(), ok.error().text());
  const std::string url = geo_kit_url(typed);
  const auto [scheme, authority] = split_origin(url);
  // A host without a dot, such as "localhost", is refused before anything is fetched.
  if (authority.empty() || authority.find('.') == std::string::npos) {
    return kit_failure(geo_kit_invalid_url_message());
  }
  const std::string origin = scheme + "://" + authority;

  auto page = fetcher.get(url, KIT_PAGE_BUDGET_SECS, KIT_CAP);
  if (!page) return kit_failure(geo_kit_unreachable_message(), page.error().text());
  if (page->status >= 400) {
    return kit_failure("Le site r\u00e9pond " + std::to_string(page->status) + " \u2014 v\u00e9rifiez l'URL");
  }

  auto llms = fetcher.get(origin + "/llms.txt", KIT_LLMS_BUDGET_SECS, KIT_CAP);
  // A failed fetch counts as not found, like any status other than 200, and does not stop the kit.
  const bool llms_found = llms && llms->status == 200;

  std::optional<std::string> robots_body;
  auto robots = fetcher.get(origin + "/robots.txt", KIT_ROBOTS_BUDGET_SECS, KIT_CAP);
  // Left unset unless the answer is 200, so an empty robots.txt remains distinct from none.
  if (robots && robots->status == 200) robots_body = std::move(robots->body);

  GeoKitOutcome o;
  o.report = build_geo_kit(url, page->body, llms_found, robots_body);
  return o;
}

}  // namespace vx
