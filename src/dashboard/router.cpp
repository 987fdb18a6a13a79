/*
 * Turns a method, path and body into one finished answer. answer_request calls route_request,
 * which serves the page itself or takes the lock and passes the shared state to route_get or
 * route_post. These match the path and call one handler, which reads its id or body first, then
 * calls the product code and builds the answer. A handler reports trouble in two ways: an Answer
 * with its own status goes out as it is, while a failed Result travels up unchanged and becomes a
 * 500 in answer_request.
 */
#include "dashboard/router.hpp"

#include <utility>
#include <vector>

#include "analysis/citability.hpp"
#include "analysis/geo_kit.hpp"
#include "dashboard/answers.hpp"
#include "dashboard/page.hpp"
#include "product/diff.hpp"
#include "product/export.hpp"
#include "product/geo_kit_run.hpp"
#include "product/markdown.hpp"
#include "product/missions.hpp"
#include "product/page_audit.hpp"
#include "product/portfolio.hpp"
#include "product/site_audit.hpp"
#include "product/situations.hpp"
#include "product/verify.hpp"
#include "records/json_read.hpp"
#include "records/json_value.hpp"
#include "records/json_write.hpp"
#include "store/missions.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"

namespace vx {

namespace {

constexpr std::string_view JSON_TYPE = "application/json";
constexpr std::string_view HTML_TYPE = "text/html; charset=utf-8";
constexpr std::string_view MARKDOWN_TYPE = "text/markdown; charset=utf-8";

// The closing slash matters: "/api/sites" alone does not begin with this prefix, so creating a
// site and addressing one by id stay apart.
constexpr std::string_view SITES_PREFIX = "/api/sites/";
constexpr std::string_view MISSIONS_PREFIX = "/api/missions/";

// `text` without `suffix` when it ends so (and is long enough), else nothing.
std::optional<std::string_view> strip_suffix(std::string_view text, std::string_view suffix) {
  // A text equal to the suffix matches and leaves an empty id, which read_path_id then refuses.
  if (text.size() < suffix.size() || !text.ends_with(suffix)) return std::nullopt;
  // The result is a view into the caller's path, with nothing copied, so it must not outlive that
  // path.
  return text.substr(0, text.size() - suffix.size());
}

// A finished answer, not a failure: returned as a Result it counts as success, so answer_request
// keeps the 404 instead of making it a 500.
Answer not_found() { return error_response(404, NOT_FOUND_ERROR); }

Result<Answer> download(Store& store, std::string_view id_text, bool markdown) {
  auto id = read_path_id(id_text);
  if (!id) return fail(id.error());
  auto stored = stored_export(store, *id, std::nullopt);
  if (!stored) return fail(std::move(stored).error());
  const std::string stem = export_file_stem(stored->report);
  Answer a;
  a.status = 200;
  if (markdown) {
    a.body = export_markdown(stored->report, stored->envelope);
    a.content_type = MARKDOWN_TYPE;
  } else {
    // Both export bodies are set directly, without json_response, so its "{}" fallback does not
    // apply to a download.
    a.body = export_json(stored->report, stored->envelope);
    a.content_type = JSON_TYPE;
  }
  // A stem of "report" gives attachment; filename="report.md" or "report.json", the ending
  // following the same flag as the body and its type.
  a.content_disposition = "attachment; filename=\"" + stem + (markdown ? ".md" : ".json") + "\"";
  return a;
}

Result<Answer> site_overview(Store& store, std::string_view id_text) {
  auto id = read_path_id(id_text);
  if (!id) return fail(id.error());
  auto overview = site_overview_json(store, *id);
  if (!overview) return fail(std::move(overview).error());
  return json_response(200, *overview);
}

Result<Answer> site_diff(Store& store, std::string_view id_text) {
  auto id = read_path_id(id_text);
  if (!id) return fail(id.error());
  auto diff = compare_snapshots(store, *id);
  if (!diff) return fail(std::move(diff).error());
  return json_response(200, diff_json(std::move(*diff)));
}

Result<Answer> citability(DashboardState& st, std::string_view body) {
  // The body is read before the client is used, so a malformed one fails without any fetch.
  auto in = parse_url_in(body);
  if (!in) return fail(std::move(in).error());
  auto report = check_citability_url(st.client, in->url);
  if (!report) return fail(std::move(report).error());
  return json_response(200, citability_json(std::move(*report)));
}

// Unlike the other handlers, this one has two kinds of failure: a body that cannot be read or a
// report that cannot be turned into JSON ends as a 500, while a failure given by the run itself is
// answered 422 with its details.
Result<Answer> geo_kit(DashboardState& st, std::string_view body) {
  auto in = parse_url_in(body);
  if (!in) return fail(std::move(in).error());
  ClientFetcher fetcher(st.client);
  GeoKitOutcome outcome = geo_kit_through(fetcher, in->url);
  if (outcome.report) {
    auto value = geo_kit_json(std::move(*outcome.report));
    if (!value) return fail(std::move(value).error());
    return json_response(200, *value);
  }
  // Reached only without a report; the dereference relies on the outcome then holding a failure.
  return json_response(422, json::to_value(*outcome.failure));
}

Result<Answer> create_site(Store& store, std::string_view body) {
  auto in = parse_site_in(body);
  if (!in) return fail(std::move(in).error());
  // Fields past their limits are refused, even under an origin already
  // registered; otherwise a site already registered under the origin is the
  // answer, as stored.
  auto registered = register_site(store, std::move(in->name), std::move(in->origin), std::move(in->important));
  if (!registered) return fail(std::move(registered).error());
  // The status is 200 for a new site and for one already registered alike.
  return json_response(200, site_json(registered->site));
}

Result<Answer> audit(DashboardState& st, std::string_view id_text) {
  auto id = read_path_id(id_text);
  if (!id) return fail(id.error());
  // Runs under the lock taken in route_request, so other API requests wait until the audit ends.
  auto outcome = audit_site_by_id(st.store, st.client, *id);
  if (!outcome) return fail(std::move(outcome).error());
  return json_response(200, audit_outcome_json(std::move(*outcome)));
}

Result<Answer> missions(Store& store, std::string_view id_text) {
  auto id = read_path_id(id_text);
  if (!id) return fail(id.error());
  auto ids = create_missions(store, *id);
  if (!ids) return fail(std::move(ids).error());
  return json_response(200, json::to_value(MissionIdsAnswer{std::move(*ids)}));
}

Result<Answer> verify(DashboardState& st, std::string_view id_text) {
  auto id = read_path_id(id_text);
  if (!id) return fail(id.error());
  // The id here is a mission's, not a site's, though read_path_id applies the same rules to both.
  auto outcome = verify_mission_by_id(st.store, st.client, *id);
  if (!outcome) return fail(std::move(outcome).error());
  return json_response(200, json::to_value(*outcome));
}

Result<Answer> route_get(DashboardState& st, std::string_view path) {
  if (path == "/api/home") {
    auto home = home_json(st.store);
    if (!home) return fail(std::move(home).error());
    return json_response(200, *home);
  }
  if (!path.starts_with(SITES_PREFIX)) return not_found();
  const std::string_view rest = path.substr(SITES_PREFIX.size());
  // The suffixes are tried before the slash check below, which would otherwise refuse them all.
  // Only the end is cut: "12/diff" gives "12", while "1/2/diff" gives "1/2", which fails as an id
  // and so ends as a 500, not a 404.
  if (auto id = strip_suffix(rest, "/export.md")) return download(st.store, *id, true);
  if (auto id = strip_suffix(rest, "/export.json")) return download(st.store, *id, false);
  if (auto id = strip_suffix(rest, "/diff")) return site_diff(st.store, *id);
  // What is left must be a single segment: "12/other" is a 404, but "abc" goes on to site_overview
  // and fails there as an id.
  if (rest.find('/') != std::string_view::npos) return not_found();
  return site_overview(st.store, rest);
}

Result<Answer> route_post(DashboardState& st, std::string_view path, std::string_view body) {
  if (path == "/api/citability") return citability(st, body);
  if (path == "/api/geo-kit") return geo_kit(st, body);
  if (path == "/api/sites") return create_site(st.store, body);
  if (path.starts_with(SITES_PREFIX)) {
    const std::string_view rest = path.substr(SITES_PREFIX.size());
    if (auto id = strip_suffix(rest, "/audit")) return audit(st, *id);
    if (auto id = strip_suffix(rest, "/missions")) return missions(st.store, *id);
  }
  if (path.starts_with(MISSIONS_PREFIX)) {
    const std::string_view rest = path.substr(MISSIONS_PREFIX.size());
    if (auto id = strip_suffix(rest, "/verify")) return verify(st, *id);
  }
  // Also reached by a POST to a path that only GET knows, such as "/api/home": it gets a 404, not
  // a 405.
  return not_found();
}

}  // namespace

Answer json_response(std::uint16_t status, const nlohmann::json& value) {
  Answer a;
  a.status = status;
  a.content_type = JSON_TYPE;
  try {
    a.body = value_to_compact_json(value);
  } catch (...) {
    // The status set above is kept, so a caller's 200 stays a 200 with this body.
    a.body = "{}";
  }
  return a;
}

Answer error_response(std::uint16_t status, std::string_view text) {
  return json_response(status, json::to_value(ErrorAnswer{std::string(text)}));
}

Result<std::int64_t> read_path_id(std::string_view text) {
  if (auto id = read_site_id(text)) return *id;
  return fail(AuditError::message("id"));
}

Result<UrlIn> parse_url_in(std::string_view body) {
  auto r = read_url_in(body);
  // The reader's error is wrapped in AuditError, the error type the handlers pass up.
  if (!r) return fail(AuditError(std::move(r).error()));
  return std::move(*r);
}

Result<SiteIn> parse_site_in(std::string_view body) {
  auto r = read_site_in(body);
  if (!r) return fail(AuditError(std::move(r).error()));
  return std::move(*r);
}

// Takes no lock itself: a caller using the shared store must already hold the mutex, as route_get
// does.
Result<nlohmann::json> home_json(Store& store) {
  auto portfolio = read_portfolio(store);
  if (!portfolio) return fail(std::move(portfolio).error());
  return json::to_value(home_answer(std::move(*portfolio)));
}

Result<Answer> route_request(SharedDashboard& shared, std::string_view method, std::string_view path,
                             std::string_view body) {
  // The page needs neither the store nor the client, so it is answered before the lock is taken.
  if (method == "GET" && (path == "/" || path == "/index.html")) {
    Answer a;
    a.status = 200;
    a.content_type = HTML_TYPE;
    a.body = std::string(DASHBOARD_PAGE);
    return a;
  }
  // Held until the answer is built. The handlers take plain references and never lock; since
  // std::mutex is not recursive, none of them may call route_request or answer_request.
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (method == "GET") return route_get(shared.state, path);
  if (method == "POST") return route_post(shared.state, path, body);
  // Other methods get a 404 whatever the path, HEAD on "/" included.
  return not_found();
}

Answer answer_request(SharedDashboard& shared, std::string_view method, std::string_view path,
                      std::string_view body) {
  auto routed = route_request(shared, method, path, body);
  if (routed) return std::move(*routed);
  // Only a failed Result comes here: GET "/api/sites/abc" fails with the message "id" and is
  // answered 500. Exceptions are not caught here; the server's answer_safely turns them into a
  // 500.
  return error_response(500, routed.error().text());
}

}  // namespace vx
