#pragma once
// The dashboard's router: the embedded page and the JSON API over one store
// and one HTTP client, both behind one lock.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fetch/http_client.hpp"
#include "records/error.hpp"
#include "records/json_read.hpp"
#include "records/result.hpp"
#include "records/rows.hpp"
#include "store/db.hpp"

namespace vx {

// What every API request works on.
struct DashboardState {
  Store store;
  HttpClient client;
};

// The state and the one mutex that every API request holds from its routing
// to its finished answer (network fetches included).
struct SharedDashboard {
  std::mutex mutex;
  DashboardState state;
};

// One answer to send. The server adds the length and its own usual headers.
struct Answer {
  std::uint16_t status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_disposition;  // downloads only
};

// The one builder of JSON answers: compact JSON with the members of every
// object in ascending byte order of their keys, Content-Type
// "application/json"; "{}" when the value cannot be written.
Answer json_response(std::uint16_t status, const nlohmann::json& value);

// {"error": text} with the given status.
Answer error_response(std::uint16_t status, std::string_view text);

inline constexpr std::string_view NOT_FOUND_ERROR = "not found";

// Routes one request that passed the server's checks. `path` is the request
// target cut before its first "?"; `body` is the empty text for every method
// but POST. An error is answered 500 by the server.
Result<Answer> route_request(SharedDashboard& shared, std::string_view method, std::string_view path,
                             std::string_view body);

// The answer of route_request, with an error turned into
// 500 {"error": its text}.
Answer answer_request(SharedDashboard& shared, std::string_view method, std::string_view path,
                      std::string_view body);

// An id of a path: optional "+" or "-", then ASCII digits only, within the
// signed 64-bit range; anything else fails with the message "id".
Result<std::int64_t> read_path_id(std::string_view text);

// The body of the two single-URL tools and of site creation, read strictly
// (errors as "JSON: {message} at line {l} column {c}").
Result<UrlIn> parse_url_in(std::string_view body);
Result<SiteIn> parse_site_in(std::string_view body);

// The body of GET /api/home.
Result<nlohmann::json> home_json(Store& store);

}  // namespace vx
