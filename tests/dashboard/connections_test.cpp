// The dashboard's connections: silent and slow clients beside ordinary ones,
// many clients at once, clients that shut their sending side after the
// request, and the headers that keep every answer out of other origins'
// frames and scripts.

#include <fcntl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <atomic>

#include "dashboard/page.hpp"
#include "dashboard_fixture.hpp"

namespace {

using namespace vx;
using namespace vx::testing_dashboard;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Silence and heads allowed a minute: a request that waited for a silent or
// slow connection would wait that long, far past what load explains.
class LongSilenceTest : public DashboardTest {
 protected:
  ServerSettings settings() const override {
    ServerSettings s;
    s.deadlines.silence = std::chrono::seconds(60);
    s.deadlines.head = std::chrono::seconds(60);
    return s;
  }
};

// While 64 connections send nothing and 16 send their head a byte at a time,
// ordinary requests are answered at once, and neither the silent nor the
// slow ones are answered before their head is whole nor routed: the slow
// heads, whole after 15 s, are refused (they declare no JSON).
TEST_F(LongSilenceTest, IdleAndSlowClientsHoldNoOneUp) {
  // Far below the minute an ordinary request would wait behind a silent
  // connection, far above what a loaded machine takes to answer it.
  constexpr auto ANSWERED_WITHIN = std::chrono::seconds(30);
  const auto opened = Clock::now();
  std::vector<std::unique_ptr<Client>> idle;
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 64; ++i) idle.push_back(std::make_unique<Client>(port_));
  for (int i = 0; i < 16; ++i) slow.push_back(std::make_unique<Client>(port_));
  for (const auto& c : idle) ASSERT_TRUE(c->connected());
  for (const auto& c : slow) ASSERT_TRUE(c->connected());

  // 60 bytes, one every 250 ms: the head takes 15 s.
  const std::string slow_head = "POST /api/sites HTTP/1.1\r\nHost: " + host() + "\r\nX-Lent: 123456789\r\n\r\n";
  struct Trickle {
    std::atomic<bool> stop{false};
    std::thread thread;
    ~Trickle() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } trickle;
  trickle.thread = std::thread([&] {
    for (std::size_t i = 0; i < slow_head.size() && !trickle.stop; ++i) {
      for (const auto& c : slow) c->send(slow_head.substr(i, 1));
      for (int k = 0; k < 25 && !trickle.stop; ++k) std::this_thread::sleep_for(milliseconds(10));
    }
  });

  std::this_thread::sleep_for(milliseconds(100));
  auto start = Clock::now();
  const Reply home = get("/api/home");
  EXPECT_EQ(home.status, 200);
  EXPECT_LT(Clock::now() - start, ANSWERED_WITHIN) << "an ordinary GET waited for the idle connections";
  start = Clock::now();
  const Reply created = post("/api/sites", R"({"name":"Vite","origin":"https://vite.example"})");
  EXPECT_EQ(created.status, 200) << created.body;
  EXPECT_LT(Clock::now() - start, ANSWERED_WITHIN) << "an ordinary POST waited for the idle connections";

  // A head that comes in pieces but in time is answered as sent at once,
  // the headers the library must not see left out.
  {
    Client pieces(port_);
    const std::string head = "GET /api/home HTTP/1.1\r\nHost: " + host() +
                             "\r\nAccept-Encoding: gzip\r\nRange: bytes=0-3\r\n\r\n";
    for (std::size_t i = 0; i < head.size(); i += 9) {
      ASSERT_TRUE(pieces.send(head.substr(i, 9)));
      std::this_thread::sleep_for(milliseconds(20));
    }
    const auto raw = pieces.closed_within(std::chrono::seconds(5));
    ASSERT_TRUE(raw);
    const Reply r = parse_reply(*raw);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, get("/api/home").body);
    EXPECT_FALSE(r.header("content-encoding"));
  }

  for (const auto& c : slow) {
    const auto sent = c->closed_within(opened + std::chrono::seconds(50) - Clock::now());
    ASSERT_TRUE(sent) << "a slow head was never answered";
    EXPECT_EQ(parse_reply(*sent).status, 403) << *sent;
  }
  // The silent ones, within their minute of silence, got nothing.
  for (const auto& c : idle) EXPECT_EQ(c->closed_within(milliseconds(1)).value_or(""), "");
  // Only the ordinary POST created a site.
  EXPECT_EQ(get("/api/home").json()["sites"].size(), 1u);
}

// 1,000 requests on 1,000 connections opened at once are all answered.
TEST_F(DashboardTest, ThousandSimultaneousRequestsAreAllAnswered) {
  constexpr std::size_t N = 1000;
  // Both ends of every connection live in this process.
  if (!allow_open_files(2 * N + 200)) GTEST_SKIP() << "too few file descriptors";

  const std::string request = "GET /api/home HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  const std::string expected = get("/api/home").body;
  struct Conn {
    int fd = -1;
    bool sent = false;
    bool done = false;
    std::string in;
  };
  std::vector<Conn> conns(N);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port_);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (auto& c : conns) {
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(c.fd, 0);
    const int rc = ::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << std::strerror(errno);
  }
  // Every request is sent as soon as its connection is up; answers are
  // read until each connection closes, for at most 45 s in all.
  const auto deadline = Clock::now() + std::chrono::seconds(45);
  std::size_t left = N;
  std::vector<pollfd> polls;
  std::vector<std::size_t> which;
  char buf[16384];
  while (left > 0 && Clock::now() < deadline) {
    polls.clear();
    which.clear();
    for (std::size_t i = 0; i < N; ++i) {
      if (conns[i].done) continue;
      polls.push_back({conns[i].fd, static_cast<short>(conns[i].sent ? POLLIN : POLLOUT), 0});
      which.push_back(i);
    }
    if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
    for (std::size_t k = 0; k < polls.size(); ++k) {
      if (polls[k].revents == 0) continue;
      Conn& c = conns[which[k]];
      if (!c.sent) {
        c.sent = ::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
        if (!c.sent) {
          c.done = true;
          --left;
        }
        continue;
      }
      const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        c.in.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        c.done = true;
        --left;
      }
    }
  }
  std::size_t answered = 0;
  for (auto& c : conns) {
    const Reply r = parse_reply(c.in);
    if (r.status == 200 && r.body == expected) ++answered;
    ::close(c.fd);
  }
  EXPECT_EQ(answered, N);
}

// A client that shuts its sending side once its request is sent still gets
// the answer on its receiving side, whatever the answer.
TEST_F(DashboardTest, HalfClosedClientsGetTheirAnswer) {
  const std::string site = R"({"name":"Demi","origin":"https://demi.example"})";
  const struct {
    std::string name;
    std::string request;
    int status;
  } cases[] = {
      {"GET", "GET /api/home HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", 200},
      {"page", "GET / HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", 200},
      {"POST", "POST /api/sites HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: application/json\r\nContent-Length: " +
                   std::to_string(site.size()) + "\r\n\r\n" + site,
       200},
      {"POST without body", "POST /api/sites/1/missions HTTP/1.1\r\nHost: " + host() +
                                "\r\nContent-Type: application/json\r\n\r\n",
       200},
      {"refused", "POST /api/sites HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: text/plain\r\n\r\n", 403},
      {"not found", "GET /api/nothing HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", 404},
  };
  for (const auto& c : cases) {
    const Reply r = parse_reply(raw_exchange(port_, c.request, true));
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.raw;
    EXPECT_FALSE(r.body.empty()) << c.name;
    if (c.name == "POST" && r.status == 200) {
      EXPECT_EQ(r.json()["name"], "Demi");
    }
    if (c.name == "page") {
      EXPECT_TRUE(r.body == DASHBOARD_PAGE);
    }
  }
  EXPECT_EQ(get("/api/home").json()["sites"].size(), 1u);
}

// Every answer, the library's own included, forbids framing and reading by
// other origins.
TEST_F(DashboardTest, EveryAnswerCarriesTheGuardHeaders) {
  site_.set("/", html_page("<html><head><title>Accueil</title></head><body><h1>Accueil</h1></body></html>"));
  ASSERT_EQ(post("/api/sites", nlohmann::json({{"name", "Gardes"}, {"origin", site_.origin()}}).dump()).status, 200);
  ASSERT_EQ(post("/api/sites/1/audit").status, 200);

  const std::string h = "\r\nHost: " + host() + "\r\n";
  const struct {
    std::string name;
    std::string request;
    int status;
  } cases[] = {
      {"page", "GET /" + std::string(" HTTP/1.1") + h + "\r\n", 200},
      {"json", "GET /api/home HTTP/1.1" + h + "\r\n", 200},
      {"download", "GET /api/sites/1/export.md HTTP/1.1" + h + "\r\n", 200},
      {"download json", "GET /api/sites/1/export.json HTTP/1.1" + h + "\r\n", 200},
      {"post", "POST /api/sites/1/missions HTTP/1.1" + h + "Content-Type: application/json\r\n\r\n", 200},
      {"host refused", "GET /api/home HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403},
      {"type refused", "POST /api/sites HTTP/1.1" + h + "Content-Type: text/plain\r\n\r\n", 403},
      {"no route", "GET /api/nothing HTTP/1.1" + h + "\r\n", 404},
      {"other method", "DELETE /api/sites/1 HTTP/1.1" + h + "\r\n", 404},
      {"routing error", "GET /api/sites/x HTTP/1.1" + h + "\r\n", 500},
      {"no snapshot", "GET /api/sites/2/export.md HTTP/1.1" + h + "\r\n", 500},
      {"unknown method", "BREW / HTTP/1.1" + h + "\r\n", 400},
      {"bad request line", "GET\r\n\r\n", 400},
      {"long target", "GET /" + std::string(9000, 'a') + " HTTP/1.1" + h + "\r\n", 414},
  };
  for (const auto& c : cases) {
    const Reply r = send_raw(c.request);
    EXPECT_EQ(r.status, c.status) << c.name;
    expect_guard_headers(r, c.name);
  }
}

}  // namespace
