#pragma once
// The command line: its definition (root command, global --db, eleven
// subcommands) and the reading of the process arguments into a `Cli`.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace CLI {
class App;
}

namespace vx::cli {

inline constexpr std::uint16_t DEFAULT_PORT = 8888;
inline constexpr std::size_t DEFAULT_MAX_PAGES = 20;
inline constexpr std::uint64_t DEFAULT_DELAY_MS = 1000;
inline constexpr std::uint32_t DEFAULT_MIN_SCORE = 8;

// The decimal texts of the defaults, as handed to the parser; built once.
const std::string& default_port_text();
const std::string& default_max_pages_text();
const std::string& default_delay_ms_text();
const std::string& default_min_score_text();

inline constexpr std::string_view PROGRAM_NAME = "vantorix";

struct Serve {
  std::uint16_t port = DEFAULT_PORT;
  bool operator==(const Serve&) const = default;
};
struct Add {
  std::string name;
  std::string origin;
  std::vector<std::string> important;
  bool operator==(const Add&) const = default;
};
struct Audit {
  std::string target;
  bool json = false;
  bool crawl = false;
  std::size_t max_pages = DEFAULT_MAX_PAGES;
  bool operator==(const Audit&) const = default;
};
struct Diff {
  std::int64_t site_id = 0;
  bool operator==(const Diff&) const = default;
};
struct Mission {
  std::int64_t site_id = 0;
  bool operator==(const Mission&) const = default;
};
struct Verify {
  std::int64_t mission_id = 0;
  bool operator==(const Verify&) const = default;
};
struct Crawl {
  std::string url;
  std::size_t max_pages = DEFAULT_MAX_PAGES;
  std::uint64_t delay_ms = DEFAULT_DELAY_MS;
  bool json = false;
  bool operator==(const Crawl&) const = default;
};
struct Geo {
  std::string url;
  bool json = false;
  bool operator==(const Geo&) const = default;
};
struct GeoKit {
  std::string url;
  bool json = false;
  std::uint64_t delay_ms = DEFAULT_DELAY_MS;
  bool operator==(const GeoKit&) const = default;
};
struct Citability {
  std::vector<std::string> targets;
  bool json = false;
  std::uint32_t min_score = DEFAULT_MIN_SCORE;
  bool fail_list = false;
  std::uint64_t delay_ms = DEFAULT_DELAY_MS;
  bool operator==(const Citability&) const = default;
};
struct Export {
  std::string target;
  std::optional<std::int64_t> snapshot;
  std::optional<std::filesystem::path> out;
  bool json = false;
  std::uint64_t delay_ms = DEFAULT_DELAY_MS;
  bool operator==(const Export&) const = default;
};

using Commands =
    std::variant<Serve, Add, Audit, Diff, Mission, Verify, Crawl, Geo, GeoKit, Citability, Export>;

// The parsed command line.
struct Cli {
  std::optional<std::filesystem::path> db;
  std::optional<Commands> command;
  bool operator==(const Cli&) const = default;
};

// What ends the process during reading: help or version (status 0, text for
// standard output) or a usage error (status 2, text for standard error).
struct ParseExit {
  int status = 0;
  std::string out;
  std::string err;
  bool operator==(const ParseExit&) const = default;
};

using ParseOutcome = std::variant<Cli, ParseExit>;

// The whole command definition, with `program` shown in usage lines.
std::unique_ptr<CLI::App> build_cli(std::string_view program = PROGRAM_NAME);

// Appends the eleven subcommands to `root` and returns it.
CLI::App& add_subcommands(CLI::App& root);

// The name shown in usage lines for the program path `argv0`: its file-name
// part when that is valid UTF-8 and not empty, else "vantorix".
std::string program_name(std::string_view argv0);

// Reads the process arguments (the first one names the program).
ParseOutcome parse_cli(const std::vector<std::string>& args);

// The root command's help, as `--help` prints it.
std::string root_help(std::string_view program = PROGRAM_NAME);

}  // namespace vx::cli
