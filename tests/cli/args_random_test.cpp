// Reading random command lines built from the program's own words: the
// reader never throws, every outcome has its stream and status, and an
// accepted command line written back in plain form reads the same.

#include "cli/args.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace vx::cli {
namespace {

const std::vector<std::string> WORDS = {
    "serve", "add", "audit", "diff", "mission", "verify", "crawl", "geo", "geo-kit", "citability", "export",
    "help", "--db", "--db=", "--port", "--port=1", "--important", "--important=a,,b", "--json", "--json=1",
    "--crawl", "--max-pages", "--delay-ms", "--min-score", "--fail-list", "--snapshot", "--snapshot=-4", "--out",
    "--out=-o", "-h", "--help", "-V", "--version", "-hV", "--", "-", "-5", "+5", "5", "0", "010", "0x10",
    "65536", "18446744073709551616", "-9223372036854775808", "x", "", "a b", "\xff", "é", "++", "--=x", "-x",
};

// The plain form of an accepted command line: every option as --name=value,
// every positional after a lone "--".
std::vector<std::string> plain_words(const Cli& cli) {
  std::vector<std::string> w = {"vantorix"};
  if (cli.db) w.push_back("--db=" + cli.db->string());
  if (!cli.command) return w;
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        std::vector<std::string> pos;
        auto flag = [&](bool on, const char* name) {
          if (on) w.emplace_back(name);
        };
        if constexpr (std::is_same_v<C, Serve>) {
          w.insert(w.end(), {"serve", "--port=" + std::to_string(c.port)});
        } else if constexpr (std::is_same_v<C, Add>) {
          w.emplace_back("add");
          for (const auto& i : c.important) w.push_back("--important=" + i);
          pos = {c.name, c.origin};
        } else if constexpr (std::is_same_v<C, Audit>) {
          w.insert(w.end(), {"audit", "--max-pages=" + std::to_string(c.max_pages)});
          flag(c.json, "--json");
          flag(c.crawl, "--crawl");
          pos = {c.target};
        } else if constexpr (std::is_same_v<C, Diff>) {
          w.emplace_back("diff");
          pos = {std::to_string(c.site_id)};
        } else if constexpr (std::is_same_v<C, Mission>) {
          w.emplace_back("mission");
          pos = {std::to_string(c.site_id)};
        } else if constexpr (std::is_same_v<C, Verify>) {
          w.emplace_back("verify");
          pos = {std::to_string(c.mission_id)};
        } else if constexpr (std::is_same_v<C, Crawl>) {
          w.insert(w.end(), {"crawl", "--max-pages=" + std::to_string(c.max_pages),
                             "--delay-ms=" + std::to_string(c.delay_ms)});
          flag(c.json, "--json");
          pos = {c.url};
        } else if constexpr (std::is_same_v<C, Geo>) {
          w.emplace_back("geo");
          flag(c.json, "--json");
          pos = {c.url};
        } else if constexpr (std::is_same_v<C, GeoKit>) {
          w.insert(w.end(), {"geo-kit", "--delay-ms=" + std::to_string(c.delay_ms)});
          flag(c.json, "--json");
          pos = {c.url};
        } else if constexpr (std::is_same_v<C, Citability>) {
          w.insert(w.end(), {"citability", "--min-score=" + std::to_string(c.min_score),
                             "--delay-ms=" + std::to_string(c.delay_ms)});
          flag(c.json, "--json");
          flag(c.fail_list, "--fail-list");
          pos = c.targets;
        } else if constexpr (std::is_same_v<C, Export>) {
          w.insert(w.end(), {"export", "--delay-ms=" + std::to_string(c.delay_ms)});
          if (c.snapshot) w.push_back("--snapshot=" + std::to_string(*c.snapshot));
          if (c.out) w.push_back("--out=" + c.out->string());
          flag(c.json, "--json");
          pos = {c.target};
        }
        w.emplace_back("--");
        w.insert(w.end(), pos.begin(), pos.end());
      },
      *cli.command);
  return w;
}

// The 6000 random command lines, parsed in six groups, each a test of its
// own: all of them in one test took almost four minutes under the sanitizers
// on a loaded machine, close to the time limit of a test.
constexpr int ROUNDS = 6000;
constexpr int GROUPS = 6;

class ParseCliRandom : public ::testing::TestWithParam<int> {};

TEST_P(ParseCliRandom, OutcomesAreWellFormedAndStable) {
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<std::size_t> pick(0, WORDS.size() - 1);
  std::uniform_int_distribution<int> length(0, 6);
  int accepted = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    std::vector<std::string> args = {"vantorix"};
    const int n = length(rng);
    for (int i = 0; i < n; ++i) args.push_back(WORDS[pick(rng)]);
    if (round % GROUPS != GetParam()) continue;  // drawn all the same, so that each group sees its own rounds
    std::string shown;
    for (const auto& a : args) shown += "[" + a + "]";

    ParseOutcome got = Cli{};
    ASSERT_NO_THROW(got = parse_cli(args)) << shown;
    if (const auto* exit = std::get_if<ParseExit>(&got)) {
      if (exit->status == 0) {
        EXPECT_TRUE(exit->err.empty()) << shown;
        EXPECT_FALSE(exit->out.empty()) << shown;
      } else {
        ASSERT_EQ(exit->status, 2) << shown;
        EXPECT_TRUE(exit->out.empty()) << shown;
        EXPECT_NE(exit->err.find("Usage: vantorix"), std::string::npos) << shown;
      }
      continue;
    }
    ++accepted;
    const Cli& cli = std::get<Cli>(got);
    const ParseOutcome again = parse_cli(plain_words(cli));
    ASSERT_TRUE(std::holds_alternative<Cli>(again)) << shown << " -> " << std::get<ParseExit>(again).err;
    EXPECT_EQ(std::get<Cli>(again), cli) << shown;
  }
  EXPECT_GT(accepted, 100 / GROUPS);
}

INSTANTIATE_TEST_SUITE_P(Groups, ParseCliRandom, ::testing::Range(0, GROUPS));

}  // namespace
}  // namespace vx::cli
