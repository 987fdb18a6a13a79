#pragma once
// The polite fetch: the starts of successive requests made through one
// fetcher are at least its delay apart, whichever thread makes them.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "fetch/fetch.hpp"
#include "fetch/http_client.hpp"

namespace vx {

class PoliteFetcher {
 public:
  PoliteFetcher(HttpClient http, std::chrono::milliseconds delay) : http(std::move(http)), delay(delay) {}
  PoliteFetcher(const PoliteFetcher&) = delete;
  PoliteFetcher& operator=(const PoliteFetcher&) = delete;

  HttpClient http;
  std::chrono::nanoseconds delay;

 private:
  friend Result<FetchResult> polite_get(PoliteFetcher&, std::string_view, std::uint64_t, std::uint64_t);
  std::mutex mu_;  // held while waiting out the delay, released before the fetch
  std::optional<std::chrono::steady_clock::time_point> last_request_;
};

// Waits until the fetcher's delay has passed since its previous start (never
// for the first request), records the new start, then fetch_page.
Result<FetchResult> polite_get(PoliteFetcher& fetcher, std::string_view url, std::uint64_t budget_secs,
                               std::uint64_t max_bytes);

}  // namespace vx
