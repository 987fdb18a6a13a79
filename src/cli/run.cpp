/*
 * Takes the process from its raw arguments to an exit status. Arguments are parsed first, and
 * help, version or a usage error ends the run there. Otherwise the database option is checked, the
 * path settled, and the command sent to its handler, or the window opened when there is none.
 * Handlers return a Status, and only `run` turns it into an error line and a status number.
 */
#include "cli/run.hpp"

#include <cstdio>
#include <iostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli/console.hpp"
#include "cli/kit.hpp"
#include "cli/missions_cmd.hpp"
#include "cli/portfolio.hpp"
#include "cli/single_url.hpp"
#include "fetch/http_client.hpp"
#include "store/paths.hpp"
#include "store/sites.hpp"
#include "store/store.hpp"

namespace vx::cli {

namespace {

namespace fs = std::filesystem;

// The store and the client are moved into the frontend, which owns them from then on. Both must
// open successfully before the frontend is called.
Status<> run_serve(const Serve& cmd, const fs::path& db_path, const Frontends& frontends) {
  auto store = open_store(db_path_text(db_path));
  if (!store) return fail(store.error());
  auto client = build_http_client();
  if (!client) return fail(client.error());
  return frontends.serve(std::move(*store), std::move(*client), cmd.port);
}

}  // namespace

fs::path settle_db_path(const Cli& cli) { return cli.db ? *cli.db : default_db_path(); }

// An absent option passes, since the default path is used then. An option given but empty is
// refused instead of falling back to the default, even for commands that never open the database.
Status<> check_db_value(const Cli& cli) {
  if (!cli.db) return {};
  if (cli.db->empty()) return fail(AuditError::message("--db : le chemin de la base de donn\u00e9es est vide"));
  // Refused before anything runs, whatever the subcommand; the other names
  // of a database without a file are refused by the store when it opens.
  return refuse_memory_name(cli.db->native());
}

Status<> run_cli(const Cli& cli, const Frontends& frontends) {
  if (auto st = check_db_value(cli); !st) return st;
  const fs::path db_path = settle_db_path(cli);
  if (!cli.command) return frontends.open_window(db_path);
  std::ostream& out = std::cout;
  // Only the branch matching the variant's type is compiled into each instance. Every alternative
  // of Commands needs a branch that returns, because a type without one would reach the end of the
  // lambda without a value.
  return std::visit(
      [&](const auto& c) -> Status<> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Serve>) return run_serve(c, db_path, frontends);
        if constexpr (std::is_same_v<C, Add>) return run_add(c, db_path_text(db_path), out);
        if constexpr (std::is_same_v<C, Audit>) {
          // A target that reads as a site id selects the stored site, and anything else is handled
          // as a URL. `export` below follows the same rule.
          if (auto id = read_site_id(c.target)) return run_audit_site(c, *id, db_path_text(db_path), out);
          return run_audit_url(c, out);
        }
        if constexpr (std::is_same_v<C, Diff>) return run_diff(c, db_path_text(db_path), out);
        if constexpr (std::is_same_v<C, Mission>) return run_mission(c, db_path_text(db_path), out);
        if constexpr (std::is_same_v<C, Verify>) return run_verify(c, db_path_text(db_path), out);
        if constexpr (std::is_same_v<C, Crawl>) return run_crawl(c, out);
        if constexpr (std::is_same_v<C, Geo>) return run_geo(c, out);
        if constexpr (std::is_same_v<C, GeoKit>) return run_geo_kit(c, out);
        if constexpr (std::is_same_v<C, Citability>) return run_citability(c, out);
        if constexpr (std::is_same_v<C, Export>) {
          if (auto id = read_site_id(c.target)) return run_export_site(c, *id, db_path_text(db_path), out);
          return run_export_url(c, out);
        }
      },
      *cli.command);
}

int run(int argc, char** argv, const Frontends& frontends) {
  std::vector<std::string> args;
  // A null entry becomes an empty string because building a std::string from a null pointer is
  // undefined. With argc 0 the program name is added below, so the parser still finds its first
  // element.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  if (args.empty()) args.emplace_back(PROGRAM_NAME);

  ParseOutcome outcome = parse_cli(args);
  // The parser's status is returned as it is, 0 for help or version and 2 for a usage error, which
  // keeps usage errors distinct from the 1 of a failed command.
  if (auto* exit = std::get_if<ParseExit>(&outcome)) {
    print_text(std::cout, exit->out);
    print_text(std::cerr, exit->err);
    return exit->status;
  }

  const Status<> status = run_cli(std::get<Cli>(outcome), frontends);
  // Both the C++ stream and the C buffer are emptied before the error line is written, so a
  // command's results come ahead of its error when the two outputs share a terminal.
  std::cout.flush();
  std::fflush(stdout);
  if (status.ok()) return 0;
  std::string line = "vantorix: ";
  format_audit_error(status.error(), line);
  line += '\n';
  print_text(std::cerr, line);
  return 1;
}

}  // namespace vx::cli
