#include "fetch/polite.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "support/test_server.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PoliteTest : public ::testing::Test {
 protected:
  PoliteTest()
      : server_([](test::Connection& c, const test::Request& r) {
          if (r.target == "/slow") c.pause(1500ms);
          c.send(test::html_response("ok"));
        }) {}
  PoliteFetcher make(std::chrono::milliseconds delay) {
    return PoliteFetcher(test::test_client(test::loopback_names(), {server_.port()}), delay);
  }
  std::string url(const char* path) { return "http://site.test:" + std::to_string(server_.port()) + path; }
  test::TestServer server_;
};

TEST_F(PoliteTest, ZeroDelayNeverWaits) {
  // Five loopback requests take milliseconds; the bound leaves room for a
  // loaded machine and still catches a wait of half a second between them.
  auto f = make(0ms);
  const auto t0 = Clock::now();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(polite_get(f, url("/a"), 5, PAGE_CAP));
  EXPECT_LT(Clock::now() - t0, 2s);
}

// Every bound below holds whatever the requests' own latencies: a start is
// recorded before its request is sent, so the server sees a request no
// earlier than its start, and the first start comes after t0.
TEST_F(PoliteTest, StartsAreAtLeastTheDelayApart) {
  constexpr auto delay = 1000ms;
  auto f = make(delay);
  const auto t0 = Clock::now();
  ASSERT_TRUE(polite_get(f, url("/a"), 5, PAGE_CAP));
  const auto first_done = Clock::now();
  EXPECT_LT(first_done - t0, delay);  // the first request never waits
  // The second waits only for what is left of the delay after the first
  // start: at most delay - 600 ms, where a wait of the whole delay from the
  // call would take at least the delay.
  std::this_thread::sleep_for(600ms);
  const auto t1 = Clock::now();
  ASSERT_TRUE(polite_get(f, url("/b"), 5, PAGE_CAP));
  const auto second_done = Clock::now();
  EXPECT_GE(second_done - t0, delay);
  EXPECT_LT(second_done - t1, delay);
  // A failed fetch waits like any other, and counts as a start too: the
  // request after it comes a whole delay after it.
  EXPECT_FALSE(polite_get(f, "ftp://site.test/", 5, PAGE_CAP));
  EXPECT_GE(Clock::now() - t0, 2 * delay);
  ASSERT_TRUE(polite_get(f, url("/c"), 5, PAGE_CAP));
  const auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].target, "/b");
  EXPECT_GE(reqs[1].at - t0, delay);
  EXPECT_GE(reqs[2].at - t0, 3 * delay);
}

TEST_F(PoliteTest, NoWaitAfterTheDelayHasPassed) {
  // The first request lasts longer than the delay: the next start is already
  // due when it ends, where a delay counted from the end of a request would
  // wait the whole delay again.
  constexpr auto delay = 1000ms;
  auto f = make(delay);
  ASSERT_TRUE(polite_get(f, url("/slow"), 5, PAGE_CAP));
  const auto t0 = Clock::now();
  ASSERT_TRUE(polite_get(f, url("/a"), 5, PAGE_CAP));
  EXPECT_LT(Clock::now() - t0, delay);
}

TEST_F(PoliteTest, ThreadsSharingAFetcherKeepTheStartsApart) {
  constexpr auto delay = 150ms;
  auto f = make(delay);
  const auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { EXPECT_TRUE(polite_get(f, url("/a"), 5, PAGE_CAP)); });
  for (auto& t : threads) t.join();
  // Each arrival comes after its own start, so the k-th arrival comes no
  // earlier than the k-th start, k delays after t0 at least, whatever order
  // the requests overtake one another in.
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 4u);
  std::sort(reqs.begin(), reqs.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  for (std::size_t k = 0; k < reqs.size(); ++k) EXPECT_GE(reqs[k].at - t0, static_cast<int>(k) * delay) << k;
}

}  // namespace
}  // namespace vx
