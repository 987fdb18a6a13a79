#include "fetch/polite.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/test_server.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PoliteTest : public ::testing::Test {
 protected:
  PoliteTest()
      : server_([](test::Connection& c, const test::Request& r) {
          if (r.target == "/slow") c.pause(500ms);
          c.send(test::html_response("ok"));
        }) {}
  PoliteFetcher make(std::chrono::milliseconds delay) {
    return PoliteFetcher(test::test_client(test::loopback_names(), {server_.port()}), delay);
  }
  std::string url(const char* path) { return "http://site.test:" + std::to_string(server_.port()) + path; }
  test::TestServer server_;
};

TEST_F(PoliteTest, ZeroDelayNeverWaits) {
  auto f = make(0ms);
  const auto t0 = Clock::now();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(polite_get(f, url("/a"), 5, PAGE_CAP));
  EXPECT_LT(Clock::now() - t0, 400ms);
}

TEST_F(PoliteTest, StartsAreAtLeastTheDelayApart) {
  auto f = make(400ms);
  const auto t0 = Clock::now();
  ASSERT_TRUE(polite_get(f, url("/a"), 5, PAGE_CAP));
  EXPECT_LT(Clock::now() - t0, 300ms);  // the first request never waits
  std::this_thread::sleep_for(100ms);
  const auto t1 = Clock::now();
  ASSERT_TRUE(polite_get(f, url("/b"), 5, PAGE_CAP));
  const auto waited = Clock::now() - t1;
  EXPECT_GE(waited, 250ms);  // about 300 ms left of the delay
  EXPECT_LT(waited, 600ms);
  const auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // Seen by the server, the gap also carries the difference between the two
  // requests' own latencies, which a loaded machine stretches: only check that
  // the spacing is clearly there.
  EXPECT_GE(reqs[1].at - reqs[0].at, 200ms);
  // A failed fetch counts as a start too.
  const auto t2 = Clock::now();
  EXPECT_FALSE(polite_get(f, "ftp://site.test/", 5, PAGE_CAP));
  EXPECT_GE(Clock::now() - t2, 300ms);
}

TEST_F(PoliteTest, NoWaitAfterTheDelayHasPassed) {
  auto f = make(300ms);
  ASSERT_TRUE(polite_get(f, url("/slow"), 5, PAGE_CAP));  // takes longer than the delay
  const auto t0 = Clock::now();
  ASSERT_TRUE(polite_get(f, url("/a"), 5, PAGE_CAP));
  EXPECT_LT(Clock::now() - t0, 200ms);
}

TEST_F(PoliteTest, ThreadsSharingAFetcherKeepTheStartsApart) {
  auto f = make(150ms);
  const auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { EXPECT_TRUE(polite_get(f, url("/a"), 5, PAGE_CAP)); });
  for (auto& t : threads) t.join();
  EXPECT_GE(Clock::now() - t0, 3 * 150ms);  // three waits, whatever the latencies
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 4u);
  std::sort(reqs.begin(), reqs.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  for (std::size_t i = 1; i < reqs.size(); ++i) EXPECT_GE(reqs[i].at - reqs[i - 1].at, 75ms);  // latency differences aside
}

}  // namespace
}  // namespace vx
