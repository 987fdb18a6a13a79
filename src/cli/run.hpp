#pragma once
// The program's entry: reads the command line, settles the database path,
// runs the chosen subcommand and turns its outcome into the exit status.

#include <filesystem>
#include <string_view>

#include "cli/args.hpp"
#include "records/error.hpp"
#include "records/result.hpp"

namespace vx::cli {

// The database path: the --db value as given, else the default file.
std::filesystem::path settle_db_path(const Cli& cli);

// Refuses a --db value under which nothing would be kept: the empty path and
// SQLite's in-memory name ":memory:". (The URI names of such databases are
// refused by open_store with the same text as ":memory:".)
Status<> check_db_value(const Cli& cli);

// Runs the parsed command line. `program` is the name shown in help output.
Status<> run_cli(const Cli& cli, std::string_view program = PROGRAM_NAME);

// The whole process: returns the exit status (0 success or help/version,
// 1 after an error, whose line "vantorix: {error}" is written on standard
// error, 2 after a usage error).
int run(int argc, char** argv);

}  // namespace vx::cli
