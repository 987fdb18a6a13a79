// Reading the command line: argv in, parsed command line or exit outcome out.

#include "cli/args.hpp"
#include "records/version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::cli {
namespace {

// Puts a program path in front of the words, because parse_cli takes the whole argv with the
// program name first. The vector is taken by value, so the insertion leaves the caller's table row
// as it was. The last path component is "vantorix", and that is where the "Usage: vantorix" text
// expected by the tests below comes from.
ParseOutcome parse(std::vector<std::string> words) {
  words.insert(words.begin(), "/usr/local/bin/vantorix");
  return parse_cli(words);
}

// Brackets keep empty words and stray spaces visible in a failure message: {"serve", "--port", ""}
// prints as [serve][--port][].
std::string show(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += "[" + w + "]";
  return out;
}

// One row of the acceptance table. The expected value is a complete Cli, so a row also pins the
// options its words leave out.
struct Accepted {
  std::vector<std::string> words;
  Cli expected;
};

// Takes the database path last, although Cli stores it first, so that rows without --db can leave
// it out.
Cli with(Commands c, std::optional<std::filesystem::path> db = std::nullopt) { return Cli{std::move(db), std::move(c)}; }

// Feeds each row through parse and compares whole structures. Rows with few words therefore fix
// the defaults: "crawl e.org" must give 20 pages, 1000 ms and no JSON. Changing a default in the
// parser means changing these rows too.
TEST(ParseCli, AcceptedCommandLines) {
  // Numeric rows sit on the limits of their types, such as 65535 for a port and
  // 18446744073709551615 for --max-pages. Negative positionals need "--" before them, while a
  // negative option value is attached with "=", as in --snapshot=-2. Repeated --important values
  // accumulate and are split at commas with empty pieces kept: "a,,b," gives a, empty, b, empty.
  const std::vector<Accepted> cases = {
      {{}, Cli{}},
      {{"--"}, Cli{}},
      {{"--db", "some/file.db"}, Cli{std::filesystem::path("some/file.db"), std::nullopt}},
      {{"--db=a.db"}, Cli{std::filesystem::path("a.db"), std::nullopt}},
      {{"serve"}, with(Serve{8888})},
      {{"serve", "--port", "65535"}, with(Serve{65535})},
      {{"serve", "--port", "0"}, with(Serve{0})},
      {{"serve", "--port", "+80"}, with(Serve{80})},
      {{"serve", "--port=0080"}, with(Serve{80})},  // decimal, never octal
      {{"add", "Mon site", "https://example.org"}, with(Add{"Mon site", "https://example.org", {}})},
      {{"add", "n", "o", "--important", "/a,/b", "--important", "/c"}, with(Add{"n", "o", {"/a", "/b", "/c"}})},
      {{"add", "--important=/x", "n", "o"}, with(Add{"n", "o", {"/x"}})},
      {{"add", "n", "o", "--important", "a,,b,"}, with(Add{"n", "o", {"a", "", "b", ""}})},
      {{"add", "n", "o", "--important="}, with(Add{"n", "o", {""}})},
      {{"audit", "12"}, with(Audit{"12", false, false, 20})},
      {{"audit", "--json", "--crawl", "--max-pages", "5", "https://e.org"}, with(Audit{"https://e.org", true, true, 5})},
      {{"audit", "u", "--max-pages", "18446744073709551615"}, with(Audit{"u", false, false, 18446744073709551615ULL})},
      {{"diff", "5"}, with(Diff{5})},
      {{"diff", "010"}, with(Diff{10})},
      {{"diff", "+7"}, with(Diff{7})},
      {{"diff", "--", "-5"}, with(Diff{-5})},
      {{"diff", "--", "-9223372036854775808"}, with(Diff{INT64_MIN})},
      {{"mission", "9223372036854775807"}, with(Mission{INT64_MAX})},
      {{"verify", "3"}, with(Verify{3})},
      {{"crawl", "e.org"}, with(Crawl{"e.org", 20, 1000, false})},
      {{"crawl", "e.org", "--delay-ms", "0", "--max-pages", "3", "--json"}, with(Crawl{"e.org", 3, 0, true})},
      {{"geo", "e.org", "--json"}, with(Geo{"e.org", true})},
      {{"geo", "--", "--json"}, with(Geo{"--json", false})},
      {{"geo", "--", "--"}, with(Geo{"--", false})},
      {{"geo-kit", "e.org"}, with(GeoKit{"e.org", false, 1000})},
      {{"geo-kit", "e.org", "--delay-ms", "250", "--json"}, with(GeoKit{"e.org", true, 250})},
      {{"citability", "a.html", "b.html"}, with(Citability{{"a.html", "b.html"}, false, 8, false, 1000})},
      {{"citability", "x", "--min-score", "4294967295", "--fail-list", "y", "--json", "z"},
       with(Citability{{"x", "y", "z"}, true, 4294967295U, true, 1000})},
      {{"citability", "--", "-a", "diff", "--"}, with(Citability{{"-a", "diff", "--"}, false, 8, false, 1000})},
      {{"export", "4"}, with(Export{"4", std::nullopt, std::nullopt, false, 1000})},
      {{"export", "4", "--snapshot=-0", "--out", "rep", "--json"}, with(Export{"4", 0, std::filesystem::path("rep"), true, 1000})},
      {{"export", "4", "--snapshot=-2"}, with(Export{"4", -2, std::nullopt, false, 1000})},
      {{"export", "--out=-x", "u"}, with(Export{"u", std::nullopt, std::filesystem::path("-x"), false, 1000})},
      {{"export", "--out", "", "u"}, with(Export{"u", std::nullopt, std::filesystem::path(""), false, 1000})},
      // --db before or after the subcommand; the subcommand's own value wins.
      {{"--db", "p.db", "diff", "5"}, with(Diff{5}, std::filesystem::path("p.db"))},
      {{"diff", "5", "--db", "p.db"}, with(Diff{5}, std::filesystem::path("p.db"))},
      {{"--db", "a.db", "diff", "5", "--db", "b.db"}, with(Diff{5}, std::filesystem::path("b.db"))},
      // Values that are subcommand names stay values.
      {{"--db", "diff", "geo", "audit"}, with(Geo{"audit", false}, std::filesystem::path("diff"))},
      // Paths need not be UTF-8 and arrive unchanged.
      {{"--db", "\xff\xfe.db"}, Cli{std::filesystem::path("\xff\xfe.db"), std::nullopt}},
      {{"export", "u", "--out", "d\xff"}, with(Export{"u", std::nullopt, std::filesystem::path("d\xff"), false, 1000})},
  };
  for (const auto& c : cases) {
    const ParseOutcome got = parse(c.words);
    // Must be an ASSERT: std::get on the wrong alternative would throw at the comparison below.
    // The streamed err is evaluated only when the assertion fails, so reading ParseExit here does
    // not throw for an accepted row.
    ASSERT_TRUE(std::holds_alternative<Cli>(got))
        << show(c.words) << " -> " << std::get<ParseExit>(got).err;
    EXPECT_EQ(std::get<Cli>(got), c.expected) << show(c.words);
  }
}

// Counterpart of the acceptance table: each row must yield a ParseExit with status 2, an empty
// standard output text and a usage line in the error text.
TEST(ParseCli, UsageErrorsExitWithStatus2OnStandardError) {
  // Many rows lie one step past an accepted limit: 65536 for the port, 4294967296 for --min-score,
  // 9223372036854775808 for a site id. "-0" is refused for the unsigned port, though the signed
  // --snapshot takes it. The UTF-8 rows cover a stray byte, a two-byte sequence cut short (\xc3)
  // and an encoded surrogate (\xed\xa0\x80), which UTF-8 does not permit.
  const std::vector<std::vector<std::string>> cases = {
      // unknown words
      {"bogus"},
      {"DIFF", "5"},
      {"--bogus"},
      {"diff", "5", "--bogus"},
      {"--", "diff", "5"},  // nothing after a lone -- at the root
      // version belongs to the root only
      {"serve", "--version"},
      {"serve", "-V"},
      {"diff", "5", "-V"},
      // integers: decimal only, within the type
      {"serve", "--port", "65536"},
      {"serve", "--port=-1"},
      {"serve", "--port=-0"},
      {"serve", "--port", "0x10"},
      {"serve", "--port", " 80"},
      {"serve", "--port", "80 "},
      {"serve", "--port", "8_0"},
      {"serve", "--port", ""},
      {"serve", "--port", "+"},
      {"serve", "--port", "1e3"},
      {"audit", "u", "--max-pages", "18446744073709551616"},
      {"citability", "a", "--min-score", "4294967296"},
      {"crawl", "u", "--delay-ms", "99999999999999999999"},
      {"diff", "x"},
      {"diff", "5.0"},
      {"diff", "9223372036854775808"},
      {"diff", "--", "-9223372036854775809"},
      {"export", "t", "--snapshot", "x"},
      // a word that starts with "-" is an option, never a value
      {"diff", "-5"},
      {"add", "n", "-"},
      {"geo", "-x"},
      {"serve", "--port", "-1"},
      {"export", "t", "--out", "--json"},
      {"export", "t", "--out", "-"},
      {"serve", "--port"},
      {"--db"},
      // flags take no value
      {"audit", "u", "--json=true"},
      {"audit", "u", "--crawl="},
      {"export", "t", "--json=1"},
      {"--help=yes"},
      // once per command (--important aside)
      {"serve", "--port", "1", "--port", "2"},
      {"audit", "u", "--json", "--json"},
      {"--db", "a", "--db", "b"},
      {"diff", "1", "--db", "a", "--db=b"},
      // positional arguments
      {"diff"},
      {"diff", "1", "2"},
      {"add", "n"},
      {"add", "n", "o", "extra"},
      {"geo"},
      {"citability"},
      {"export"},
      {"diff", "5", "mission", "5"},
      // text must be UTF-8
      {"audit", "\xff"},
      {"add", "n", "o", "--important", "a,\xc3"},
      {"citability", "ok", "\xed\xa0\x80"},
      // help subcommand of an unknown name
      {"help", "bogus"},
      {"help", "diff", "extra"},
  };
  for (const auto& words : cases) {
    const ParseOutcome got = parse(words);
    // Stops at the first row that is wrongly accepted, since the reference below needs the
    // ParseExit alternative.
    ASSERT_TRUE(std::holds_alternative<ParseExit>(got)) << show(words);
    const auto& exit = std::get<ParseExit>(got);
    EXPECT_EQ(exit.status, 2) << show(words);
    EXPECT_TRUE(exit.out.empty()) << show(words);
    // Looks for the common prefix alone, because the rows fail in different subcommands. The next
    // test checks which command the usage line names.
    EXPECT_NE(exit.err.find("Usage: vantorix"), std::string::npos) << show(words) << exit.err;
  }
}

TEST(ParseCli, UsageErrorNamesTheProblemAndTheCommand) {
  // Both message and usage are searched as fragments of the error text, so the wording around them
  // can change without touching the table. The last row shortens its usage to "Usage: vantorix
  // serve".
  struct Case {
    std::vector<std::string> words;
    std::string message;
    std::string usage;
  };
  // The message fragment is the offending value, the option, or the missing positional: "geo"
  // without an argument must mention URL. An unknown first word such as "bogus" gets the root
  // usage line, as no subcommand was recognised.
  const std::vector<Case> cases = {
      {{"serve", "--port", "65536"}, "65536", "Usage: vantorix serve [OPTIONS]"},
      {{"diff", "-5"}, "'-5'", "Usage: vantorix diff [OPTIONS] SITE_ID"},
      {{"geo"}, "URL", "Usage: vantorix geo [OPTIONS] URL"},
      {{"citability"}, "TARGETS", "Usage: vantorix citability [OPTIONS] TARGETS..."},
      {{"bogus"}, "'bogus'", "Usage: vantorix [OPTIONS] [SUBCOMMAND]"},
      {{"audit", "u", "--json=true"}, "--json", "Usage: vantorix audit [OPTIONS] TARGET"},
      {{"serve", "--port", "1", "--port", "2"}, "--port", "Usage: vantorix serve"},
  };
  for (const auto& c : cases) {
    const auto got = parse(c.words);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(got)) << show(c.words);
    // Refers into got, which lives until the end of this iteration.
    const std::string& err = std::get<ParseExit>(got).err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find(c.usage), std::string::npos) << err;
  }
}

TEST(ParseCli, HelpAndVersionExitWithStatus0OnStandardOutput) {
  // A lambda that returns a value cannot use ASSERT macros, because they return void on failure.
  // It records the failure with EXPECT and goes on.
  const auto exit_of = [](std::vector<std::string> words) {
    auto got = parse(std::move(words));
    EXPECT_TRUE(std::holds_alternative<ParseExit>(got));
    // The status -1 of the fallback differs from the 0 expected below, so a wrongly accepted line
    // shows up as a failed comparison and not as an exception from std::get.
    return std::holds_alternative<ParseExit>(got) ? std::get<ParseExit>(got) : ParseExit{-1, "", ""};
  };
  const ParseExit root = exit_of({"--help"});
  EXPECT_EQ(root.status, 0);
  EXPECT_TRUE(root.err.empty());
  EXPECT_NE(root.out.find("Usage: vantorix [OPTIONS] [SUBCOMMAND]"), std::string::npos);
  // Compares the whole ParseExit, so status and both texts must match those of --help.
  EXPECT_EQ(exit_of({"-h"}), root);
  EXPECT_EQ(exit_of({"help"}), root);
  EXPECT_EQ(exit_of({"--db", "x", "--help", "bogus"}), root);  // help acts where it is met
  // root_help receives no program path, yet must give the same text as a parse started from
  // /usr/local/bin/vantorix.
  EXPECT_EQ(root_help(), root.out);

  const ParseExit export_help = exit_of({"export", "--help"});
  EXPECT_EQ(export_help.status, 0);
  EXPECT_NE(export_help.out.find("Usage: vantorix export [OPTIONS] TARGET"), std::string::npos);
  EXPECT_EQ(exit_of({"help", "export"}), export_help);
  EXPECT_EQ(exit_of({"export", "-h"}), export_help);
  // Parsing ends at --help, so the unknown option after it is not reported. In the reverse order
  // the unknown option would be met first.
  EXPECT_EQ(exit_of({"export", "--help", "--bogus"}), export_help);
  EXPECT_EQ(exit_of({"export", "t", "--json", "--help"}), export_help);

  const ParseExit version = exit_of({"--version"});
  // The extra parentheses are needed: the preprocessor would otherwise take the commas inside the
  // braces as separators between macro arguments.
  EXPECT_EQ(version, (ParseExit{0, std::string("vantorix ") + PRODUCT_VERSION + "\n", ""}));
  EXPECT_EQ(exit_of({"-V"}), version);
  // Accepted because -V comes before the subcommand, still at the root. "diff 5 -V" is a usage
  // error in the table above.
  EXPECT_EQ(exit_of({"--db", "x", "-V", "diff"}), version);
}

TEST(ParseCli, RootHelpListsSubcommandsInOrderThenHelp) {
  const std::string help = root_help();
  const std::vector<std::string> names = {"serve", "add",        "audit",  "diff", "mission", "verify", "crawl",
                                          "geo",   "geo-kit",    "citability", "export", "help"};
  // The search starts at the heading, so a subcommand name in the text before it cannot satisfy
  // the loop.
  std::size_t at = help.find("Subcommands:");
  ASSERT_NE(at, std::string::npos);
  for (const auto& name : names) {
    // The line break, indent and trailing space delimit the name. Without the space, "geo" would
    // also match the "geo-kit" line.
    const std::size_t next = help.find("\n  " + name + " ", at);
    // Has to stop the test: npos + 1 wraps to 0, and the following names would be searched from
    // the top of the text.
    ASSERT_NE(next, std::string::npos) << name;
    // Moving past the start of this match forces the next name to appear later, which is how the
    // order gets checked.
    at = next + 1;
  }
  EXPECT_NE(help.find("--db DB"), std::string::npos);
  EXPECT_NE(help.find("-V,--version"), std::string::npos);
  EXPECT_NE(help.find("-h,--help"), std::string::npos);
}

TEST(ParseCli, ProgramNameShownInUsage) {
  EXPECT_EQ(program_name("/opt/x/vantorix"), "vantorix");
  EXPECT_EQ(program_name("outil"), "outil");
  EXPECT_EQ(program_name(""), "vantorix");
  // A trailing slash leaves an empty last component, so the default name is used, as it is for a
  // name that is not UTF-8.
  EXPECT_EQ(program_name("/opt/x/"), "vantorix");
  EXPECT_EQ(program_name("/opt/x/v\xff"), "vantorix");

  // Calls parse_cli directly, because the parse helper would put its own program path in front.
  // The missing SITE_ID provokes the usage line that shows the name.
  const auto got = parse_cli({"./outil", "diff"});
  ASSERT_TRUE(std::holds_alternative<ParseExit>(got));
  EXPECT_NE(std::get<ParseExit>(got).err.find("Usage: outil diff"), std::string::npos);
  // An empty argument list stands for the program alone.
  EXPECT_EQ(std::get<Cli>(parse_cli({})), Cli{});
}

TEST(ParseCli, DefaultTextsAreTheDecimalDefaults) {
  EXPECT_EQ(default_port_text(), "8888");
  EXPECT_EQ(default_max_pages_text(), "20");
  EXPECT_EQ(default_delay_ms_text(), "1000");
  EXPECT_EQ(default_min_score_text(), "8");
  // Equal addresses mean that both calls return a reference to one stored string.
  EXPECT_EQ(&default_port_text(), &default_port_text());
}

}  // namespace
}  // namespace vx::cli
