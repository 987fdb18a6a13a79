// What a hostile local client may send, through a real server at a small
// cap: bodies over the most one body may hold, by length or in chunks; bodies
// whose UTF-8 repair would not fit; more bodies at once than the cap holds;
// heads of too many fields; unknown transfer codings; chunk lines longer
// than the head leaves of its limit. Each is answered with its refusal and
// nothing of it is routed or stored.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dashboard_fixture.hpp"
#include "store/sites.hpp"

namespace {

using namespace vx;
using namespace vx::testing_dashboard;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// The bodies together at most 192 KiB, each at most 64 KiB; a route that
// counts the requests that reach the site routes, and one that holds the
// serving thread, its body with it, until the test lets it go.
class HostileTest : public DashboardTest {
 protected:
  static constexpr std::size_t CAP = 192 * 1024;
  static constexpr std::size_t MAX = 64 * 1024;
  ServerSettings settings() const override {
    ServerSettings s;
    s.body_cap = CAP;
    s.body_max = MAX;
    s.route = [gate = gate_, routed = routed_](SharedDashboard& dashboard, std::string_view method,
                                               std::string_view path, std::string_view body) {
      if (path == "/api/attente") {
        gate->hold();
        return json_response(200, {{"size", body.size()}});
      }
      if (path.starts_with("/api/sites")) ++*routed;
      return answer_request(dashboard, method, path, body);
    };
    return s;
  }
  std::string post(const std::string& framing) const {
    return "POST /api/sites HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: application/json\r\n" + framing;
  }
  std::string by_length(const std::string& body) const {
    return post("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n") + body;
  }
  std::vector<nlohmann::json> stored() const { return get("/api/home").json()["sites"].get<std::vector<nlohmann::json>>(); }

  std::shared_ptr<std::atomic<int>> routed_ = std::make_shared<std::atomic<int>>(0);
};

std::string hex(std::size_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%zx", n);
  return buf;
}

std::string in_chunks(const std::string& text, std::size_t piece) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    const std::string part = text.substr(at, piece);
    out += hex(part.size()) + "\r\n" + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// A site whose name is `name`, padded with blanks to `size` bytes.
std::string site(const std::string& name, const std::string& origin, std::size_t size = 0) {
  std::string text = "{\"name\":\"" + name + "\",\"origin\":\"" + origin + "\"}";
  text.resize(std::max(size, text.size()), ' ');
  return text;
}

TEST_F(HostileTest, RefusedAndNothingStored) {
  const std::string whole = site("Entier", "https://entier.example");
  std::string fields;
  for (int i = 0; i < 98; ++i) fields += "X-" + std::to_string(i) + ": v\r\n";  // 101 with Host, type, length
  const std::string zeros(80000 - 2 - hex(whole.size()).size(), '0');
  const std::string long_line = post("Transfer-Encoding: chunked\r\n\r\n") + zeros + hex(whole.size()) + "\r\n" +
                                whole + "\r\n0\r\n\r\n";
  const struct {
    std::string name;
    std::string request;
    std::size_t piece;  // sent in pieces of this size, flat out (0: at once)
    int status;
  } cases[] = {
      {"length past the most for one body", by_length(site("Long", "https://long.example", MAX + 1)), 0, 413},
      {"chunks past the most for one body",
       post("Transfer-Encoding: chunked\r\n\r\n") + in_chunks(site("Morceaux", "https://m.example", MAX + 1), 8192), 0,
       413},
      // 60,000 bytes of 0xFF repaired take 180,000 beside the body's own.
      {"0xFF name whose repair does not fit",
       by_length(site(std::string(60000, '\xFF'), "https://ff.example")), 0, 503},
      {"101 fields", post(fields + "Content-Length: " + std::to_string(whole.size()) + "\r\n\r\n") + whole, 0, 431},
      {"gzip, chunked", post("Transfer-Encoding: gzip, chunked\r\n\r\n") + in_chunks(whole, 8192), 0, 501},
      {"80,000-byte chunk line at once", long_line, 0, 431},
      {"80,000-byte chunk line in pieces", long_line, 1000, 431},
  };
  for (const auto& c : cases) {
    Client client(port_);
    ASSERT_TRUE(client.connected()) << c.name;
    if (c.piece == 0) {
      ASSERT_TRUE(client.send(c.request)) << c.name;
    } else {
      for (std::size_t at = 0; at < c.request.size(); at += c.piece) {
        if (!client.send(std::string_view(c.request).substr(at, c.piece))) break;  // refused part-way
      }
    }
    const auto raw = client.closed_within(seconds(20));
    ASSERT_TRUE(raw) << c.name << ": still open";
    const Reply r = parse_reply(*raw);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << raw->substr(0, 200);
    expect_guard_headers(r, c.name);
    EXPECT_EQ(routed_->load(), 0) << c.name << ": routed";
    EXPECT_TRUE(stored().empty()) << c.name << ": stored";
  }
  // The server still reads bodies: one within the limits is stored.
  EXPECT_EQ(send_raw(by_length(whole)).status, 200);
  EXPECT_EQ(stored().size(), 1u);
}

// More bodies at once than the cap holds, each of 0xFF bytes whose repaired
// text is three times its size, while the serving thread is held: the
// bodies held (being read, repaired or waiting) never pass the cap, those
// that do not fit get 503, and only those answered 200 are stored.
TEST_F(HostileTest, ConcurrentBodiesPastTheCap) {
  Reply held;
  std::thread holder([&] {
    held = send_raw("POST /api/attente HTTP/1.1\r\nHost: " + host() +
                    "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
  });
  ASSERT_TRUE(gate_->entered());

  // Each 24,000 bytes of 0xFF, 72,000 once repaired: two fit at most.
  constexpr int N = 8;
  std::vector<Reply> replies(N);
  std::atomic<int> answered{0};
  std::vector<std::thread> senders;
  for (int i = 0; i < N; ++i) {
    senders.emplace_back([&, i] {
      // The 0xFF bytes fill a member the route ignores; the name, within its
      // limit, ends with one.
      const std::string body = "{\"name\":\"s" + std::to_string(i) + "-\xFF\",\"origin\":\"https://s" +
                               std::to_string(i) + ".example\",\"remplissage\":\"" + std::string(24000, '\xFF') +
                               "\"}";
      replies[i] = send_raw(by_length(body));
      ++answered;
    });
  }
  // Those refused are answered while the serving thread is held.
  const auto by = Clock::now() + seconds(30);
  while (answered < N - 2 && Clock::now() < by) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(answered.load(), N - 2) << "more bodies held than the cap allows";
  gate_->open();
  for (auto& t : senders) t.join();
  holder.join();
  EXPECT_EQ(held.status, 200);

  std::set<std::string> admitted;
  int refused = 0;
  for (int i = 0; i < N; ++i) {
    const int status = replies[i].status;
    EXPECT_TRUE(status == 200 || status == 503) << i << ": " << replies[i].raw.substr(0, 200);
    if (status == 503) ++refused;
    if (status == 200) admitted.insert("https://s" + std::to_string(i) + ".example");
    expect_guard_headers(replies[i], std::to_string(i));
  }
  EXPECT_GE(refused, N - 2);
  std::set<std::string> origins;
  for (const auto& s : stored()) {
    origins.insert(s["origin"].get<std::string>());
    // The name arrived repaired: its 0xFF bytes became U+FFFD.
    EXPECT_TRUE(s["name"].get<std::string>().ends_with("\xEF\xBF\xBD")) << s["origin"];
  }
  EXPECT_EQ(origins, admitted);
  EXPECT_EQ(routed_->load(), static_cast<int>(admitted.size()));
}

}  // namespace
