#pragma once
// The portfolio subcommands: `add`, `audit` with a site id, and `diff`.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/args.hpp"
#include "records/product_results.hpp"
#include "records/error.hpp"
#include "records/result.hpp"

namespace vx::cli {

// `add`: stores the site (add_site: fields past their limits are refused,
// and so is an origin already stored) and prints
// "site {id}  {name}  {origin}"; on a refusal nothing is printed.
Status<> run_add(const Add& cmd, const std::string& db_text, std::ostream& out);

// `audit` with a site id: builds the client, opens the store, audits the
// site and prints the outcome (summary lines, or JSON with --json).
Status<> run_audit_site(const Audit& cmd, std::int64_t site_id, const std::string& db_text, std::ostream& out);

// `diff`: prints the comparison of the two newest snapshots as JSON.
Status<> run_diff(const Diff& cmd, const std::string& db_text, std::ostream& out);

// A text in double quotes, with \" \\ \t \r \n escaped and any other
// non-printable character written \u{hex}.
std::string quoted_text(std::string_view text);

// "[(\"v1\", \"src1\"), (\"v2\", \"src2\")]".
std::string contradiction_values_text(const std::vector<std::pair<std::string, std::string>>& values);

// The summary line and one line per contradiction, each ending with "\n".
std::string audit_outcome_text(const AuditOutcome& outcome);

}  // namespace vx::cli
