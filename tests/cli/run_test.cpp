// Start-up helpers: reading a TARGET as a site id, the database path.

#include "cli/run.hpp"

#include <gtest/gtest.h>

#include "store/paths.hpp"
#include "store/sites.hpp"

namespace vx::cli {
namespace {

// An id is accepted only if the whole text is a number within 64 bits. The largest value passes
// and the next one up gives nullopt, not a clamped id. Leading zeros don't mean octal: "007" is 7.
TEST(ReadSiteId, WholeTextMustBeASignedDecimal) {
  struct Case {
    std::string target;
    std::optional<std::int64_t> id;
  };
  const std::vector<Case> cases = {
      {"12", 12},
      {"+12", 12},
      {"-3", -3},
      {"0", 0},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"12.0", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"+-1", std::nullopt},
      {"0x10", std::nullopt},
      {"https://example.org", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE is not an ASCII digit
  };
  for (const auto& c : cases) EXPECT_EQ(read_site_id(c.target), c.id) << c.target;
}

TEST(DatabasePath, DbValueOrDefault) {
  EXPECT_EQ(settle_db_path(Cli{}), default_db_path());
  // A given path is returned as written: a relative one is not made absolute.
  EXPECT_EQ(settle_db_path(Cli{std::filesystem::path("rel/x.db"), std::nullopt}), std::filesystem::path("rel/x.db"));
}

TEST(DatabasePath, TextFormFallsBackWhenNotUtf8) {
  EXPECT_EQ(db_path_text("dir/é.db"), "dir/é.db");
  // The byte 0xff cannot occur in UTF-8, so the whole path is replaced by a fixed name, not just
  // the bad byte, and the folder is dropped as well.
  EXPECT_EQ(db_path_text("dir/\xff.db"), "vantorix.db");
}

}  // namespace
}  // namespace vx::cli
