// The answers being sent hold at most the cap together, through a real
// server at a small test cap: a reader that takes its answer slowly holds its
// share until the answer is written whole or its connection ends. Past the
// cap a request gets 503 without its answer being built; an answer that does
// not fit beside the others gets 503 in its place; one answer alone always
// goes out; and whatever the readers did, the whole cap comes back.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dashboard_fixture.hpp"

namespace {

using namespace vx;
using namespace vx::testing_dashboard;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t MIB = 1024 * 1024;
// Far more than the system buffers of one loopback connection whose reader
// takes nothing (its receive buffer small, the server's send buffer at most
// 4 MiB): the answer stays being sent.
constexpr std::size_t ANSWER = 8 * MIB;

// Answers of any size, GET /api/taille/{bytes}, on a server whose answers
// hold at most CAP together; every request routed is counted, and
// /api/attente holds the serving thread until the test lets it go.
class AnswerCapTest : public DashboardTest {
 protected:
  static constexpr std::size_t CAP = 20 * MIB;
  ServerSettings settings() const override {
    ServerSettings s;
    s.answer_cap = CAP;
    // Readers that hold their answer do so for the whole test.
    s.deadlines.stalled_answer = seconds(120);
    s.deadlines.answer = seconds(120);
    s.route = [gate = gate_, routed = routed_](SharedDashboard&, std::string_view, std::string_view path,
                                               std::string_view) {
      ++*routed;
      if (path == "/api/attente") {
        gate->hold();
        return Answer{200, "text/plain", std::string(ANSWER, 'a'), std::nullopt};
      }
      constexpr std::string_view prefix = "/api/taille/";
      if (!path.starts_with(prefix)) return error_response(404, NOT_FOUND_ERROR);
      const std::size_t n = std::stoul(std::string(path.substr(prefix.size())));
      return Answer{200, "text/plain", std::string(n, 't'), std::nullopt};
    };
    return s;
  }
  int routed() const { return routed_->load(); }

  std::string asking(std::size_t bytes, const std::string& method = "GET") const {
    return method + " /api/taille/" + std::to_string(bytes) + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  }

  // A reader that asks for an answer of `bytes` and takes only its first
  // bytes (the status line): the rest stays being sent.
  std::unique_ptr<Client> slow_reader(std::size_t bytes, std::string& first) const {
    auto client = std::make_unique<Client>(port_, 4096);
    EXPECT_TRUE(client->connected());
    EXPECT_TRUE(client->send(asking(bytes)));
    first = client->first_bytes(seconds(60));
    return client;
  }

  // The answer refused for want of room, as the client sees it.
  static void expect_busy(const Reply& r, const std::string& name) {
    EXPECT_EQ(r.status, 503) << name << "\n" << r.raw.substr(0, 300);
    expect_guard_headers(r, name);
    EXPECT_EQ(r.header("content-type"), "application/json") << name;
    EXPECT_EQ(r.body, nlohmann::json({{"error", std::string(ANSWERS_BUSY)}}).dump()) << name;
  }

  std::shared_ptr<std::atomic<int>> routed_ = std::make_shared<std::atomic<int>>(0);
};

bool starts_200(const std::string& first) { return first.starts_with("HTTP/1.1 200 "); }

// Two answers held leave less room than a third needs: that one is built,
// found not to fit and answered 503 in its place. From then on, while the
// room stays short of it, every request, the page and small answers
// included, gets 503 at once without being routed. Once a reader is gone the
// room is back and the next answer is built and sent.
TEST_F(AnswerCapTest, SlowReadersPastTheCapGet503WithoutTheirAnswerBeingBuilt) {
  std::string first1, first2;
  auto r1 = slow_reader(ANSWER, first1);
  auto r2 = slow_reader(ANSWER, first2);
  ASSERT_TRUE(starts_200(first1)) << first1.substr(0, 100);
  ASSERT_TRUE(starts_200(first2)) << first2.substr(0, 100);
  EXPECT_EQ(server_->answers_held(), 2 * ANSWER);
  EXPECT_EQ(routed(), 2);

  expect_busy(send_raw(asking(ANSWER)), "third answer, built");
  EXPECT_EQ(routed(), 3);
  EXPECT_EQ(server_->answers_held(), 2 * ANSWER) << "the refused answer holds nothing";

  const struct {
    std::string name;
    std::string request;
  } cases[] = {
      {"same answer again", asking(ANSWER)},
      {"small answer", asking(100)},
      {"the page", "GET / HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"},
      {"a POST", "POST /api/taille/10 HTTP/1.1\r\nHost: " + host() +
                     "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"},
  };
  // Many at once, as readers that keep asking would.
  for (const auto& c : cases) {
    std::vector<Reply> replies(8);
    std::vector<std::thread> senders;
    for (auto& reply : replies) senders.emplace_back([&] { reply = send_raw(c.request); });
    for (auto& t : senders) t.join();
    for (const auto& reply : replies) expect_busy(reply, c.name);
    EXPECT_EQ(routed(), 3) << c.name << ": routed while the answers fill the cap";
  }

  r1.reset();  // cut off with its answer unread
  ASSERT_TRUE(answers_held_becomes(ANSWER));
  std::string first3;
  auto r3 = slow_reader(ANSWER, first3);
  EXPECT_TRUE(starts_200(first3)) << first3.substr(0, 100);
  EXPECT_EQ(routed(), 4);
}

// An answer larger than the whole cap goes out when no other is held, and
// a reader takes it whole; while a slow reader holds one, the others get
// 503 unbuilt, and once that reader is gone the next one goes out again.
TEST_F(AnswerCapTest, TheFirstAnswerAlwaysGoesOut) {
  const std::size_t big = CAP + 4 * MIB;
  const Reply whole = send_raw(asking(big));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body.size(), big);
  EXPECT_EQ(whole.body.find_first_not_of('t'), std::string::npos);
  ASSERT_TRUE(answers_held_becomes(0));

  std::string first;
  auto holder = slow_reader(big, first);
  ASSERT_TRUE(starts_200(first)) << first.substr(0, 100);
  EXPECT_EQ(server_->answers_held(), big);
  const int before = routed();
  expect_busy(send_raw(asking(100)), "beside an answer past the cap");
  EXPECT_EQ(routed(), before);

  holder.reset();
  ASSERT_TRUE(answers_held_becomes(0));
  const Reply again = send_raw(asking(big));
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body.size(), big);
}

// Readers that finish, cut their connection, reset it, leave before their
// answer is built, ask with HEAD or are refused, all at once and over
// several rounds: afterwards nothing is held, and two answers that fill the
// cap exactly are both sent while a third request is refused without being
// routed. (A reader the server drops at the answer's deadline gives its
// share back too: see the answer deadline's test.)
TEST_F(AnswerCapTest, TheWholeCapIsUsableAfterAnyMixOfReaders) {
  // One reader leaves while its answer is being built.
  std::thread gone_early([&] {
    Client c(port_);
    c.send("GET /api/attente HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  });
  ASSERT_TRUE(gate_->entered());
  gone_early.join();

  std::vector<std::thread> readers;
  for (int round = 0; round < 3; ++round) {
    // Takes its answer whole.
    readers.emplace_back([&] {
      const Reply r = send_raw(asking(2 * MIB));
      EXPECT_TRUE(r.status == 200 || r.status == 503) << r.status;
      if (r.status == 200) {
        EXPECT_EQ(r.body.size(), 2 * MIB);
      }
    });
    // Closes with its answer unread (the system resets the connection).
    readers.emplace_back([&] {
      std::string first;
      auto c = slow_reader(ANSWER, first);
    });
    // Resets the connection itself.
    readers.emplace_back([&] {
      std::string first;
      auto c = slow_reader(ANSWER, first);
      c->abort();
    });
    // Asks with HEAD: a length and no body.
    readers.emplace_back([&] {
      const Reply r = send_raw(asking(ANSWER, "HEAD"));
      EXPECT_TRUE(r.status == 200 || r.status == 503) << r.status;
    });
  }
  gate_->open();
  for (auto& t : readers) t.join();
  ASSERT_TRUE(answers_held_becomes(0)) << server_->answers_held() << " bytes still held";

  std::string first1, first2;
  auto r1 = slow_reader(CAP / 2, first1);
  auto r2 = slow_reader(CAP / 2, first2);
  EXPECT_TRUE(starts_200(first1)) << first1.substr(0, 100);
  EXPECT_TRUE(starts_200(first2)) << first2.substr(0, 100);
  EXPECT_EQ(server_->answers_held(), CAP);
  const int before = routed();
  expect_busy(send_raw(asking(1)), "past a cap filled exactly");
  EXPECT_EQ(routed(), before);
}

}  // namespace
