#pragma once
// The bounded fetch: one GET with redirects followed by hand (each hop checked
// by the guard), an overall deadline and a cap on the body.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fetch/http_client.hpp"
#include "records/error.hpp"
#include "records/result.hpp"

namespace vx {

inline constexpr unsigned MAX_REDIRECTS = 4;
inline constexpr std::array<std::uint16_t, 5> REDIRECT_STATUSES{301, 302, 303, 307, 308};
inline constexpr std::size_t READ_BUFFER_SIZE = 16384;

// Usual caps.
inline constexpr std::uint64_t PAGE_CAP = 2 * 1024 * 1024;   // 2 MiB
inline constexpr std::uint64_t SITE_FILE_CAP = 512 * 1024;   // 512 KiB

struct FetchResult {
  std::uint16_t status = 0;
  std::string final_url;
  std::string content_type;  // empty when absent or not visible ASCII
  std::string body;          // decoded as UTF-8, ill-formed sequences replaced by U+FFFD
  std::uint64_t body_bytes = 0;
  std::uint64_t elapsed_ms = 0;
  bool operator==(const FetchResult&) const = default;
};

// One bounded GET of `url` (a typed target: "https://" is put in front of a
// bare host). Statuses of 400 and more are results, not errors.
Result<FetchResult> fetch_page(const HttpClient& http, std::string_view url, std::uint64_t budget_secs,
                               std::uint64_t max_bytes);

// Whether every byte of a header value is visible ASCII (0x20-0x7E) or a tab.
bool is_visible_ascii(std::string_view value);

// UTF-8 decoding as the WHATWG Encoding Standard does it: each ill-formed
// sequence (maximal subpart) becomes one U+FFFD; a leading BOM is kept.
// The same rule as text::to_valid_utf8, which it calls.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace vx
