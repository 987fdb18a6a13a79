// The network subcommands refuse loopback, private and local destinations,
// and URLs over the length limit, through the production guard, before any
// traffic.

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>

#include "support/program.hpp"

namespace {

using namespace vx::test;

const std::string KIT_UNREACHABLE =
    "Site injoignable \u2014 v\u00e9rifiez le format de votre URL (https://www.example.com)";
const std::string KIT_INVALID = "URL invalide (format : https://www.example.com)";

struct Target {
  std::string url;
  std::string refusal;  // the guard's text
  bool kit_invalid;     // the kit refuses it as an address without a dot
};

const Target TARGETS[] = {
    {"http://127.0.0.1/", "destination priv\u00e9e, locale ou r\u00e9serv\u00e9e refus\u00e9e : 127.0.0.1", false},
    {"http://10.0.0.1/", "destination priv\u00e9e, locale ou r\u00e9serv\u00e9e refus\u00e9e : 10.0.0.1", false},
    {"http://[::1]/", "destination priv\u00e9e, locale ou r\u00e9serv\u00e9e refus\u00e9e : ::1", true},
    {"http://localhost/", "h\u00f4te non public : localhost", true},
    // Over the URL length limit, and unparsable (a blank in its host): refused
    // for its length, so before any parsing.
    {"http://exa mple.com/" + std::string(3000, 'a'), "URL trop longue", false},
};

// One test per target: the 32 runs of the program in one test took over four
// minutes under the sanitizers on a loaded machine, close to the time limit
// of a test.
class GuardRefusalsOf : public ::testing::TestWithParam<std::size_t> {};

TEST_P(GuardRefusalsOf, EveryNetworkSubcommandFailsWithTheGuardsText) {
  TempFolder dir;
  const Target& t = TARGETS[GetParam()];
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"audit", t.url}, t.refusal},
      {{"audit", t.url, "--json", "--crawl"}, t.refusal},
      {{"crawl", t.url, "--delay-ms", "0"}, t.refusal},
      {{"geo", t.url, "--json"}, t.refusal},
      {{"export", t.url, "--delay-ms", "0"}, t.refusal},
      {{"geo-kit", t.url}, t.kit_invalid ? KIT_INVALID : KIT_UNREACHABLE + " (" + t.refusal + ")"},
  };
  for (const auto& c : cases) {
    const Outcome o = run_program(c.args, dir.path());
    const std::string what = c.args[0] + " " + t.url;
    EXPECT_EQ(o.status, 1) << what;
    EXPECT_EQ(o.out, "") << what;
    EXPECT_EQ(o.err, "vantorix: " + c.err + "\n") << what;
  }

  // The kit's JSON failure object comes first on standard output.
  const Outcome kit = run_program({"geo-kit", t.url, "--json"}, dir.path());
  EXPECT_EQ(kit.status, 1);
  EXPECT_EQ(kit.out, "{\n  \"success\": false,\n  \"error\": \"" + (t.kit_invalid ? KIT_INVALID : KIT_UNREACHABLE) +
                         "\"\n}\n");

  // citability collects the refusal and still prints the (empty) summary.
  const Outcome cit = run_program({"citability", t.url, "--delay-ms", "0"}, dir.path());
  EXPECT_EQ(cit.status, 1);
  EXPECT_TRUE(cit.out.starts_with("\n=== Citabilit\u00e9 / \u00e9tayage blog ===\n")) << cit.out;
  EXPECT_EQ(cit.err, "vantorix: " + t.url + " : " + t.refusal + "\n");
}

INSTANTIATE_TEST_SUITE_P(Targets, GuardRefusalsOf, ::testing::Range<std::size_t>(0, std::size(TARGETS)));

TEST(GuardRefusals, KitUrlWithoutDotIsRefusedWithoutRequest) {
  TempFolder dir;
  for (const std::string word : {"intranet", "  localhost  ", "https://", "HTTPS://serveur"}) {
    const Outcome o = run_program({"geo-kit", word, "--delay-ms", "0"}, dir.path());
    EXPECT_EQ(o.status, 1) << word;
    EXPECT_EQ(o.out, "") << word;
    EXPECT_EQ(o.err, "vantorix: " + KIT_INVALID + "\n") << word;
  }
}

}  // namespace
