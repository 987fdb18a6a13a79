/*
 * Reserves a start slot under the fetcher's mutex, then downloads outside it, so transfers may
 * overlap.
 */
#include "fetch/polite.hpp"

#include <thread>

namespace vx {

Result<FetchResult> polite_get(PoliteFetcher& fetcher, std::string_view url, std::uint64_t budget_secs,
                               std::uint64_t max_bytes) {
  {
    std::lock_guard lock(fetcher.mu_);
    if (fetcher.last_request_) {
      const auto elapsed = std::chrono::steady_clock::now() - *fetcher.last_request_;
      if (elapsed < fetcher.delay) std::this_thread::sleep_for(fetcher.delay - elapsed);
    }
    // Taken after the sleep: a 1000 ms delay with 300 ms elapsed sleeps 700 ms first.
    fetcher.last_request_ = std::chrono::steady_clock::now();
  }
  return fetch_page(fetcher.http, url, budget_secs, max_bytes);
}

}  // namespace vx
