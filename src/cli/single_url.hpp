#pragma once
// The single-URL subcommands: `audit` with a URL, `crawl` and `geo`; and the
// conversion of a --delay-ms value into a duration.

#include <chrono>
#include <cstdint>
#include <ostream>

#include "cli/args.hpp"
#include "records/error.hpp"
#include "records/result.hpp"

namespace vx::cli {

// The pause between crawled pages of `audit --crawl`.
inline constexpr std::chrono::milliseconds AUDIT_CRAWL_PAUSE{800};

// A --delay-ms value as a duration; values too large for the clock's
// nanosecond count are held at the largest one it can carry.
std::chrono::milliseconds delay_from_ms(std::uint64_t delay_ms);

// `audit` with a URL: optional crawl, then the one-page audit; the boxed text
// report, or the report as JSON with --json.
Status<> run_audit_url(const Audit& cmd, std::ostream& out);

// `crawl`: "Crawl {start} — {pages} pages, {broken} liens cassés", or JSON.
Status<> run_crawl(const Crawl& cmd, std::ostream& out);

// `geo`: "GEO {score} / 100", or the GEO section as JSON.
Status<> run_geo(const Geo& cmd, std::ostream& out);

}  // namespace vx::cli
