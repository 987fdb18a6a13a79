#pragma once
// The program's entry: reads the command line, settles the database path,
// runs the chosen subcommand and turns its outcome into the exit status.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "cli/args.hpp"
#include "fetch/http_client.hpp"
#include "records/error.hpp"
#include "records/result.hpp"
#include "store/db.hpp"

namespace vx::cli {

// What the command line starts without linking it, handed over by the
// executable: `serve` runs the dashboard over the opened store and client on
// the given port; `open_window` runs the window on the database path until it
// is closed.
struct Frontends {
  std::function<Status<>(Store store, HttpClient client, std::uint16_t port)> serve;
  std::function<Status<>(const std::filesystem::path& db_path)> open_window;
};

// The database path: the --db value as given, else the default file.
std::filesystem::path settle_db_path(const Cli& cli);

// Refuses a --db value under which nothing would be kept: the empty path and
// SQLite's in-memory name ":memory:". (The URI names of such databases are
// refused by open_store with the same text as ":memory:".)
Status<> check_db_value(const Cli& cli);

// Runs the parsed command line: `serve` and the bare program go to
// `frontends`.
Status<> run_cli(const Cli& cli, const Frontends& frontends);

// The whole process: returns the exit status (0 success or help/version,
// 1 after an error, whose line "vantorix: {error}" is written on standard
// error, 2 after a usage error).
int run(int argc, char** argv, const Frontends& frontends);

}  // namespace vx::cli
