// The server's small decisions, without a server.

#include <gtest/gtest.h>

#include "dashboard/router.hpp"
#include "dashboard/server.hpp"

namespace {

using namespace vx;

// The path is cut as sent, with no decoding: %3F stays in it and does not count as a question
// mark.
TEST(Checks, TargetIsCutAtTheFirstQuestionMarkOnly) {
  EXPECT_EQ(target_path("/api/home?x=1?y"), "/api/home");
  // A # does not end the path; only the ? after it does.
  EXPECT_EQ(target_path("/api/home#x?y"), "/api/home#x");
  EXPECT_EQ(target_path("/api/%3Fhome"), "/api/%3Fhome");
  EXPECT_EQ(target_path("?"), "");
}

TEST(Checks, HostAndContentType) {
  EXPECT_TRUE(host_allowed("127.0.0.1:8888", 8888));
  EXPECT_TRUE(host_allowed("localhost:8888", 8888));
  // The port must match as text: 08888 is the same number but is refused.
  EXPECT_FALSE(host_allowed("localhost:08888", 8888));
  EXPECT_FALSE(host_allowed("localhost:8888 ", 8888));
  EXPECT_FALSE(host_allowed("", 8888));
  EXPECT_TRUE(json_content_type("application/json"));
  EXPECT_TRUE(json_content_type("application/json;charset=utf-8"));
  EXPECT_FALSE(json_content_type(" application/json"));
  EXPECT_FALSE(json_content_type("application/js"));
  EXPECT_FALSE(json_content_type("text/json"));
}

TEST(JsonResponse, SortsKeysAtEveryDepthAndIsCompact) {
  nlohmann::json v = nlohmann::json::object();
  v["b"] = nlohmann::json::array({nlohmann::json::object({{"z", 1}, {"a", nullptr}})});
  v["a"] = "\u00e9\"";
  v["B"] = 1.5;
  const Answer a = json_response(201, v);
  EXPECT_EQ(a.status, 201);
  EXPECT_EQ(a.content_type, "application/json");
  // Keys sort by byte value, so "B" (0x42) comes before "a" (0x61); the accented letter goes out
  // as raw UTF-8, and only the quote is escaped.
  EXPECT_EQ(a.body, "{\"B\":1.5,\"a\":\"\u00e9\\\"\",\"b\":[{\"a\":null,\"z\":1}]}");
  EXPECT_FALSE(a.content_disposition);
}

TEST(PathIds, SignedDecimalOnly) {
  EXPECT_EQ(read_path_id("+7").value(), 7);
  EXPECT_EQ(read_path_id("-7").value(), -7);
  // The lowest 64-bit value must parse although its magnitude, 9223372036854775808, is one past
  // INT64_MAX and is refused unsigned below.
  EXPECT_EQ(read_path_id("-9223372036854775808").value(), INT64_MIN);
  for (const char* bad : {"", "+", "-", "+-1", "1 ", "0x1", "9223372036854775808", "\xd9\xa1"}) {
    auto r = read_path_id(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().text(), "id");
  }
}

}  // namespace
