// The rules each connection is held to: how long it may stay silent or take
// over its head and body, whatever its speed, how long its head, request
// line and trailer may be, how much its body may hold beside the others,
// the framing it must follow, the Host value compared as sent, the interim
// 100 Continue, the answer sent whole whatever the client sent after its
// request, routing that throws, and stopping with connections half read.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "dashboard_fixture.hpp"
#include "store/sites.hpp"

namespace {

using namespace vx;
using namespace vx::testing_dashboard;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string HOST_REFUSED_BODY = "{\"error\":\"h\u00f4te refus\u00e9 (tableau de bord local uniquement)\"}";

// Sends `bytes` one at a time, `every` apart, on its own thread, until done
// or told to stop.
class Trickle {
 public:
  Trickle(const Client& client, std::string bytes, milliseconds every)
      : thread_([this, &client, bytes = std::move(bytes), every] {
          for (const char c : bytes) {
            if (stop_ || !client.send(std::string_view(&c, 1))) return;
            for (auto slept = milliseconds(0); slept < every && !stop_; slept += milliseconds(10)) {
              std::this_thread::sleep_for(milliseconds(10));
            }
          }
        }) {}
  Trickle(const Trickle&) = delete;
  Trickle& operator=(const Trickle&) = delete;
  ~Trickle() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Deadlines short enough for tests: 300 ms of silence, 1.5 s for a head and
// for a body, 1.5 s for an answer that makes no progress, 1 s of lingering.
class ShortDeadlinesTest : public DashboardTest {
 protected:
  ServerSettings settings() const override {
    ServerSettings s;
    s.deadlines = {milliseconds(300), milliseconds(1500), milliseconds(1500), milliseconds(1500), milliseconds(1000)};
    return s;
  }
  std::size_t sites() const { return get("/api/home").json()["sites"].size(); }
  std::string post_head(std::size_t length) const {
    return "POST /api/sites HTTP/1.1\r\nHost: " + host() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  }
};

// The body of `text` in chunks of 64 KiB at most, with its last chunk.
std::string in_chunks(const std::string& text, const std::string& trailer = "") {
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += 65536) {
    const std::string piece = text.substr(at, 65536);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", piece.size());
    out += std::string(size) + "\r\n" + piece + "\r\n";
  }
  return out + "0\r\n" + trailer + "\r\n";
}

// A site's JSON padded with blanks to `size` bytes.
std::string site_padded(const std::string& name, std::size_t size) {
  std::string text = nlohmann::json({{"name", name}, {"origin", "https://" + name + ".example"}}).dump();
  text.resize(std::max(size, text.size()), ' ');
  return text;
}

// A connection whose head does not come whole in time is closed unanswered
// and nothing is routed: silent from the start, silent part-way, or sending
// a byte at a time, each in time for the silence deadline but not the head's.
TEST_F(ShortDeadlinesTest, HeadsThatDoNotComeInTimeAreClosedUnrouted) {
  const std::string body = R"({"name":"Jamais","origin":"https://jamais.example"})";
  const std::string head = post_head(body.size());
  const struct {
    std::string name;
    std::string at_once;
    std::string trickled;  // one byte every 100 ms
  } cases[] = {
      {"silent", "", ""},
      {"silent part-way", head.substr(0, 30), ""},
      {"trickled past the head deadline", "", head + body},
  };
  for (const auto& c : cases) {
    Client client(port_);
    ASSERT_TRUE(client.connected());
    const auto start = Clock::now();
    ASSERT_TRUE(c.at_once.empty() || client.send(c.at_once));
    Trickle trickle(client, c.trickled, milliseconds(100));
    const auto sent = client.closed_within(seconds(10));
    ASSERT_TRUE(sent) << c.name << ": still open";
    EXPECT_EQ(*sent, "") << c.name;
    EXPECT_LT(Clock::now() - start, seconds(8)) << c.name;
  }
  EXPECT_EQ(sites(), 0u);
}

// A body that stops short, comes too slowly or is cut by the client is
// routed as read when its reading ends: here the site object came whole and
// only what was announced after it is missing.
TEST_F(ShortDeadlinesTest, BodiesThatEndEarlyAreRoutedAsRead) {
  const std::string chunked_head = "POST /api/sites HTTP/1.1\r\nHost: " + host() +
                                   "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  const struct {
    std::string name;
    std::string at_once;   // the head and the start of the body
    std::string trickled;  // then one byte every 100 ms
    bool shut = false;
  } cases[] = {
      {"silent after part of it", post_head(1000) + R"({"name":"Court","origin":"https://court.example"})", ""},
      {"trickled past the body deadline", post_head(1000) + R"({"name":"Lent","origin":"https://lent.example"})",
       std::string(200, ' ')},
      {"client shuts its side", post_head(1000) + R"({"name":"Coupe","origin":"https://coupe.example"})", "", true},
      {"chunk cut short", chunked_head + "100\r\n" + R"({"name":"Morceau","origin":"https://morceau.example"})", ""},
  };
  std::size_t expected_sites = 0;
  for (const auto& c : cases) {
    Client client(port_);
    ASSERT_TRUE(client.connected());
    const auto start = Clock::now();
    ASSERT_TRUE(client.send(c.at_once));
    if (c.shut) client.shut_write();
    Trickle trickle(client, c.trickled, milliseconds(100));
    const auto raw = client.closed_within(seconds(10));
    ASSERT_TRUE(raw) << c.name << ": never answered";
    const Reply r = parse_reply(*raw);
    EXPECT_EQ(r.status, 200) << c.name << "\n" << *raw;
    EXPECT_LT(Clock::now() - start, seconds(8)) << c.name;
    ++expected_sites;
  }
  EXPECT_EQ(sites(), expected_sites);
}

// A body within the most one body may hold is read whole, by its length or
// in chunks: a site whose body is nearly 1 MiB, almost all of it a member the
// route ignores, is stored with the name that comes last.
TEST_F(DashboardTest, LargeBodiesAreReadWhole) {
  const std::string filler(BODY_MAX - 200, 'n');
  const std::string name = "Fin du corps";
  const std::string host_line = "Host: " + host() + "\r\nContent-Type: application/json\r\n";
  auto body = [&](const std::string& origin) {
    return "{\"remplissage\":\"" + filler + "\",\"origin\":\"" + origin + "\",\"name\":\"" + name + "\"}";
  };
  const std::string by_length = body("https://longueur.example");
  const std::string by_chunks = body("https://morceaux.example");
  const struct {
    std::string name;
    std::string request;
  } cases[] = {
      {"length", "POST /api/sites HTTP/1.1\r\n" + host_line + "Content-Length: " + std::to_string(by_length.size()) +
                     "\r\n\r\n" + by_length},
      {"chunks",
       "POST /api/sites HTTP/1.1\r\n" + host_line + "Transfer-Encoding: chunked\r\n\r\n" + in_chunks(by_chunks)},
  };
  for (const auto& c : cases) {
    const Reply r = send_raw(c.request);
    ASSERT_EQ(r.status, 200) << c.name << " " << r.body.substr(0, 200);
    EXPECT_EQ(r.json()["name"], name) << c.name;
  }
}

// The home answer made a few MiB long: sites with very long names.
class LargeAnswerTest : public ShortDeadlinesTest {
 protected:
  void SetUp() override {
    ShortDeadlinesTest::SetUp();
    Store db = open_db();
    for (int i = 0; i < 8; ++i) {
      ASSERT_TRUE(insert_site(db, std::string(256 * 1024, static_cast<char>('a' + i)),
                              "https://s" + std::to_string(i) + ".example", {})
                      .ok());
    }
  }
};

// A client that sent more than the server reads (a GET with a body, a stray
// byte, a second request) and reads its answer slowly still receives all of
// it: the server closes only once the client is done.
TEST_F(LargeAnswerTest, WholeAnswerWhateverFollowsTheRequest) {
  const std::string expected = get("/api/home").body;
  ASSERT_GT(expected.size(), 3u * 1024 * 1024);
  const std::string head = "GET /api/home HTTP/1.1\r\nHost: " + host() + "\r\n";
  const struct {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"GET with a body", head + "Content-Length: 10\r\n\r\n{\"a\":true}"},
      {"stray byte after the head", head + "\r\nX"},
      {"second request", head + "\r\n" + head + "\r\n"},
      {"bytes after the answer began", head + "\r\n"},
  };
  for (const auto& c : cases) {
    Client client(port_);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(c.bytes));
    std::string began;
    if (c.name == "bytes after the answer began") {
      began = client.first_bytes(seconds(20));
      ASSERT_FALSE(began.empty()) << c.name << ": no answer";
      ASSERT_TRUE(client.send(std::string(64 * 1024, 'Z')));
    } else {
      std::this_thread::sleep_for(milliseconds(300));  // a client slow to read
    }
    const auto rest = client.closed_within(seconds(20));
    ASSERT_TRUE(rest) << c.name;
    const std::string raw = began + *rest;
    const Reply r = parse_reply(raw);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.body.size(), expected.size()) << c.name;
    EXPECT_TRUE(r.body == expected) << c.name;
  }
}

// An answer the client takes nothing of is dropped once it has made no
// progress for its deadline: the client finds only what the system had
// already taken of it, and the others are answered meanwhile.
TEST_F(LargeAnswerTest, AnswerTheClientDoesNotTakeIsDropped) {
  const std::size_t whole = get("/api/home").body.size();
  std::size_t send_buffer_max = 0;
  {
    std::ifstream wmem("/proc/sys/net/ipv4/tcp_wmem");
    std::size_t low = 0, initial = 0;
    wmem >> low >> initial >> send_buffer_max;
  }
  if (send_buffer_max == 0 || send_buffer_max + 1024 * 1024 >= whole)
    GTEST_SKIP() << "socket buffers hold the whole answer";

  const int fd = connect_loopback(port_, 4096);
  ASSERT_GE(fd, 0);
  const std::string request = "GET /api/home HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));

  EXPECT_EQ(get("/").status, 200);
  // Nothing is read until the server resets the connection: no event but
  // an error or a hang-up is asked for.
  pollfd p{fd, 0, 0};
  const auto reset_by = Clock::now() + seconds(30);
  while ((p.revents & (POLLERR | POLLHUP)) == 0 && Clock::now() < reset_by) ::poll(&p, 1, 100);
  EXPECT_NE(p.revents & (POLLERR | POLLHUP), 0) << "the answer was never dropped";
  bool closed = false;
  const std::string raw = receive_until_closed(fd, seconds(5), closed);
  ::close(fd);
  EXPECT_LT(raw.size(), whole);
}

// A route of its own answers GET /grand with 16 MiB; the whole answer must
// be taken within 20 s plus 100 ms per MiB (21.6 s), each write within the
// program's 10 s: far more than a reader that takes what comes needs on a
// loaded machine, far less than the slow reader below needs (50 s at least).
class AnswerDeadlineTest : public ShortDeadlinesTest {
 protected:
  static constexpr std::size_t SIZE = 16 * 1024 * 1024;
  static constexpr auto WHOLE_BY = milliseconds(21600);
  ServerSettings settings() const override {
    ServerSettings s = ShortDeadlinesTest::settings();
    s.deadlines.stalled_answer = seconds(10);
    s.deadlines.answer = seconds(20);
    s.deadlines.answer_per_mib = milliseconds(100);
    s.route = [](SharedDashboard& shared, std::string_view method, std::string_view path, std::string_view body) {
      if (path == "/grand") return Answer{200, "text/plain", std::string(SIZE, 'g'), std::nullopt};
      return answer_request(shared, method, path, body);
    };
    return s;
  }
};

// A client that takes its answer steadily but too slowly (at most 64 KiB
// every 100 ms, through a small receive buffer) is reset once the answer's
// deadline has passed, before it has it all; one that reads as fast as it
// can takes it whole.
TEST_F(AnswerDeadlineTest, AnswerTakenTooSlowlyIsDropped) {
  const struct {
    std::string name;
    bool slow;
  } cases[] = {{"steady slow reader", true}, {"fast reader", false}};
  for (const auto& c : cases) {
    const int fd = connect_loopback(port_, c.slow ? 16 * 1024 : 0);
    ASSERT_GE(fd, 0);
    const std::string request = "GET /grand HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
    // The answer's deadline cannot pass before this instant plus its length.
    const auto asked = Clock::now();
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string raw;
    bool reset = false;
    bool closed = false;
    std::vector<char> buf(64 * 1024);
    const auto give_up = asked + seconds(90);
    while (!reset && !closed && Clock::now() < give_up) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
      if (n < 0) reset = errno == ECONNRESET;
      if (n == 0) closed = true;
      if (n > 0) raw.append(buf.data(), static_cast<std::size_t>(n));
      if (c.slow) std::this_thread::sleep_for(milliseconds(100));
    }
    const auto took = Clock::now() - asked;
    ::close(fd);
    if (c.slow) {
      EXPECT_TRUE(reset) << c.name << ": " << raw.size() << " bytes read, closed " << closed;
      EXPECT_LT(raw.size(), SIZE) << c.name;
      EXPECT_GE(took, WHOLE_BY) << c.name << ": dropped before its deadline";
      // The dropped answer's memory is free for the others.
      EXPECT_TRUE(answers_held_becomes(0)) << c.name << ": " << server_->answers_held() << " bytes still held";
    } else {
      EXPECT_TRUE(closed) << c.name;
      const Reply r = parse_reply(raw);
      EXPECT_EQ(r.status, 200) << c.name;
      EXPECT_EQ(r.body.size(), SIZE) << c.name;
    }
  }
}

// Long heads and targets get the server's own refusal, with the guard
// headers; a head or target just within the limits is answered as usual.
TEST_F(DashboardTest, LongHeadsAndTargets) {
  const std::string h = "Host: " + host() + "\r\n";
  auto padded = [&](std::size_t headers, std::size_t each) {
    std::string out = "GET /api/home HTTP/1.1\r\n" + h;
    for (std::size_t i = 0; i < headers; ++i)
      out += "X-Pad-" + std::to_string(i) + ": " + std::string(each, 'p') + "\r\n";
    return out + "\r\n";
  };
  const struct {
    std::string name;
    std::string request;
    int status;
  } cases[] = {
      {"head within 64 KiB", padded(60, 1000), 200},
      {"head over 64 KiB", padded(70, 1000), 431},
      {"one header over 64 KiB", padded(1, 70 * 1024), 431},
      {"target of 8,000 bytes", "GET /api/" + std::string(8000, 'a') + " HTTP/1.1\r\n" + h + "\r\n", 404},
      {"target of 9,000 bytes", "GET /api/" + std::string(9000, 'a') + " HTTP/1.1\r\n" + h + "\r\n", 414},
      {"target over 64 KiB", "GET /" + std::string(70 * 1024, 'a') + " HTTP/1.1\r\n" + h + "\r\n", 414},
      {"request line that never ends", "GET /" + std::string(80 * 1024, 'a'), 414},
  };
  for (const auto& c : cases) {
    const Reply r = send_raw(c.request);
    EXPECT_EQ(r.status, c.status) << c.name;
    expect_guard_headers(r, c.name);
  }
}

// The Host value is compared as sent: no percent-decoding, no cutting at a
// NUL written in percent form. A malformed header line is refused with 400.
TEST_F(DashboardTest, HostValueAsSentAndMalformedHeaderLines) {
  const std::string p = std::to_string(port_);
  const struct {
    std::string name;
    std::string headers;
    int status;
  } cases[] = {
      {"plain", "Host: 127.0.0.1:" + p + "\r\n", 200},
      {"colon in percent form", "Host: 127.0.0.1%3A" + p + "\r\n", 403},
      {"letter in percent form", "Host: %6cocalhost:" + p + "\r\n", 403},
      {"lower-case percent form", "Host: localhost%3a" + p + "\r\n", 403},
      {"NUL in percent form", "Host: 127.0.0.1:" + p + "%00.evil.example\r\n", 403},
      {"blank before the colon", "Host : 127.0.0.1:" + p + "\r\n", 400},
      {"empty name", "Host: 127.0.0.1:" + p + "\r\n: x\r\n", 400},
      {"line without a colon", "Host: 127.0.0.1:" + p + "\r\nNo colon here\r\n", 400},
  };
  for (const auto& c : cases) {
    const Reply r = send_raw("GET /api/home HTTP/1.1\r\n" + c.headers + "\r\n");
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.raw.substr(0, 200);
    if (c.status == 403) {
      EXPECT_EQ(r.body, HOST_REFUSED_BODY) << c.name;
    }
    expect_guard_headers(r, c.name);
  }
}

// A client that waits for 100 Continue before its body gets it only when the
// request passed the checks; a refused one gets its refusal at once.
TEST_F(DashboardTest, ContinueOnlyAfterTheChecks) {
  const std::string body = R"({"name":"Suite","origin":"https://suite.example"})";
  const struct {
    std::string name;
    std::string host;
    std::string type;
    int status;
  } cases[] = {
      {"passes", host(), "application/json", 200},
      {"host refused", "evil.example", "application/json", 403},
      {"type refused", host(), "text/plain", 403},
  };
  for (const auto& c : cases) {
    Client client(port_);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("POST /api/sites HTTP/1.1\r\nHost: " + c.host + "\r\nContent-Type: " + c.type +
                            "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
    std::string raw = client.first_bytes(seconds(10));
    const bool continued = raw.starts_with("HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_EQ(continued, c.status == 200) << c.name << "\n" << raw;
    if (continued) {
      raw.erase(0, std::string_view("HTTP/1.1 100 Continue\r\n\r\n").size());
      ASSERT_TRUE(client.send(body));
    }
    const auto rest = client.closed_within(seconds(10));
    ASSERT_TRUE(rest) << c.name;
    const Reply r = parse_reply(raw + *rest);
    EXPECT_EQ(r.status, c.status) << c.name;
  }
  EXPECT_EQ(get("/api/home").json()["sites"].size(), 1u);
}

// Routing that throws is answered 500 like a router error, and the server
// goes on serving.
class ThrowingRouterTest : public DashboardTest {
 protected:
  ServerSettings settings() const override {
    ServerSettings s;
    s.route = [](SharedDashboard& shared, std::string_view method, std::string_view path, std::string_view body) {
      if (path == "/api/panne") throw std::runtime_error("panne");
      if (path == "/api/memoire") throw std::bad_alloc();
      if (path == "/api/autre") throw 42;
      return answer_request(shared, method, path, body);
    };
    return s;
  }
};

TEST_F(ThrowingRouterTest, RoutingThatThrowsIsAnswered500) {
  const struct {
    std::string target;
    std::string body;
  } cases[] = {
      {"/api/panne", "{\"error\":\"panne\"}"},
      {"/api/memoire", "{\"error\":\"std::bad_alloc\"}"},
      {"/api/autre", "{\"error\":\"exception\"}"},
  };
  for (const auto& c : cases) {
    const Reply r = get(c.target);
    EXPECT_EQ(r.status, 500) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    EXPECT_EQ(r.header("content-type"), "application/json");
    expect_guard_headers(r, c.target);
    EXPECT_EQ(get("/api/home").status, 200) << "after " << c.target;
  }
}

// Silence allowed a minute and bodies two: a trickling client is never
// taken for a silent one, however late a loaded machine lets it send, and
// a stop that waited for the bodies would wait minutes.
class TrickledBodiesTest : public DashboardTest {
 protected:
  ServerSettings settings() const override {
    ServerSettings s;
    s.deadlines.silence = seconds(60);
    s.deadlines.head = seconds(60);
    s.deadlines.body = seconds(120);
    return s;
  }
};

// More clients than there ever were readers, trickling their bodies, hold
// no one up; and stopping the server does not wait for them: their
// connections are closed unanswered, nothing of theirs routed, and the
// listening socket is closed.
TEST_F(TrickledBodiesTest, TrickledBodiesHoldNoOneUpAndStopDoesNotWaitForThem) {
  constexpr std::size_t N = 1100;
  if (!allow_open_files(2 * N + 200)) GTEST_SKIP() << "too few file descriptors";
  std::vector<std::unique_ptr<Client>> slow;
  // A site whole from the start, padded with blanks to its announced
  // length: routed, it would be stored.
  const std::string site = R"({"name":"Goutte","origin":"https://goutte.example"})";
  const std::string head = "POST /api/sites HTTP/1.1\r\nHost: " + host() +
                           "\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(site.size() + 200) + "\r\n\r\n" + site;
  for (std::size_t i = 0; i < N; ++i) {
    slow.push_back(std::make_unique<Client>(port_));
    ASSERT_TRUE(slow.back()->connected());
    ASSERT_TRUE(slow.back()->send(head));
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      for (const auto& c : slow) c->send(" ");
      for (int k = 0; k < 50 && !stop; ++k) std::this_thread::sleep_for(milliseconds(10));
    }
  });
  for (const std::string target : {"/", "/api/home"}) {
    const auto start = Clock::now();
    EXPECT_EQ(get(target).status, 200) << target;
    EXPECT_LT(Clock::now() - start, seconds(30)) << target << " waited for the trickling clients";
  }

  const auto stopping = Clock::now();
  server_->stop();
  serving_.join();
  EXPECT_LT(Clock::now() - stopping, seconds(30)) << "stop waited for bodies still coming (120 s)";
  stop = true;
  trickle.join();
  for (const auto& c : slow) {
    const auto sent = c->closed_within(seconds(5));
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, "");
  }
  EXPECT_EQ(connect_loopback(port_), -1) << "still listening";
  Store db = open_db();
  auto stored = list_sites(db);
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(stored->empty());
}

// Short deadlines and a cap of 32 MiB on the bodies held.
class FastSenderTest : public ShortDeadlinesTest {
 protected:
  ServerSettings settings() const override {
    ServerSettings s = ShortDeadlinesTest::settings();
    s.body_cap = 32 * 1024 * 1024;
    return s;
  }
};

// A client that sends flat out, whatever it announced, is answered within
// the body's deadline plus slack, and the server stops reading it: the
// bytes the client could send stay far under what an endless read takes in
// that time. The refusal must come: a connection closed without it fails.
TEST_F(FastSenderTest, FastSendersAreCutInTime) {
  const std::string post = "POST /api/sites HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: application/json\r\n";
  const struct {
    std::string name;
    std::string head;
    char fill;   // then sent flat out
    int status;  // the answer it gets
  } cases[] = {
      {"length announced", post + "Content-Length: 9000000000000000000\r\n\r\n", 'x', 413},
      // A chunk announced past the most one body may hold.
      {"one endless chunk", post + "Transfer-Encoding: chunked\r\n\r\nfffffffffffffff\r\n", 'x', 413},
      {"endless chunk extension", post + "Transfer-Encoding: chunked\r\n\r\n10;ext=", 'e', 431},
  };
  constexpr std::size_t SENT_MAX = 96 * 1024 * 1024;
  for (const auto& c : cases) {
    Client client(port_);
    ASSERT_TRUE(client.connected());
    const auto start = Clock::now();
    ASSERT_TRUE(client.send(c.head)) << c.name;
    std::atomic<std::size_t> sent{0};
    std::thread sender([&] {
      const std::string block(64 * 1024, c.fill);
      while (sent < 4 * SENT_MAX && client.send(block)) sent += block.size();
    });
    const auto raw = client.closed_within(seconds(15));
    const auto took = Clock::now() - start;
    client.shut_both();
    sender.join();
    ASSERT_TRUE(raw) << c.name << ": still read after 15 s, " << sent / (1024 * 1024) << " MiB sent";
    EXPECT_LT(took, milliseconds(1500) + seconds(10)) << c.name;
    EXPECT_LT(sent.load(), SENT_MAX) << c.name;
    const Reply r = parse_reply(*raw);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << raw->substr(0, 200);
    expect_guard_headers(r, c.name);
  }
  EXPECT_EQ(sites(), 0u);
}

// A cap of 1 MiB on the bodies held, and a route that holds the serving
// thread, and its body with it, until the test lets it go.
class BodyCapTest : public ShortDeadlinesTest {
 protected:
  static constexpr std::size_t CAP = 1024 * 1024;
  ServerSettings settings() const override {
    ServerSettings s = ShortDeadlinesTest::settings();
    s.body_cap = CAP;
    s.route = [gate = gate_](SharedDashboard& shared, std::string_view method, std::string_view path,
                             std::string_view body) {
      if (path == "/api/attente") {
        gate->hold();
        return json_response(200, {{"size", body.size()}});
      }
      return answer_request(shared, method, path, body);
    };
    return s;
  }
  std::string post_to(const std::string& target, const std::string& framing) const {
    return "POST " + target + " HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: application/json\r\n" + framing +
           "\r\n";
  }
  std::string by_length(const std::string& target, const std::string& body) const {
    return post_to(target, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
  }

};

// The bodies held, being read or waiting to be routed, stay within the cap
// (here also the most one body may hold): a length over it is refused at
// the head, before any of its body, with 413, and so is a chunked one that
// grows past it; a body that does not fit beside those held gets 503; a
// body of exactly the cap is routed, and its room comes back once it is.
TEST_F(BodyCapTest, BodiesHeldStayWithinTheCap) {
  // The head alone is answered: the body is never waited for.
  {
    Client client(port_);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(post_head(CAP + 1)));
    const auto raw = client.closed_within(seconds(10));
    ASSERT_TRUE(raw);
    const Reply r = parse_reply(*raw);
    EXPECT_EQ(r.status, 413) << *raw;
    expect_guard_headers(r, "413");
  }
  const struct {
    std::string name;
    std::string request;
    int status;
  } alone[] = {
      {"exactly the cap by length", by_length("/api/sites", site_padded("longueur", CAP)), 200},
      {"exactly the cap in chunks",
       post_to("/api/sites", "Transfer-Encoding: chunked\r\n") + in_chunks(site_padded("morceaux", CAP)), 200},
      {"chunks past the cap",
       post_to("/api/sites", "Transfer-Encoding: chunked\r\n") + in_chunks(site_padded("trop", CAP + 1)), 413},
  };
  for (const auto& c : alone) {
    const Reply r = send_raw(c.request);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.raw.substr(0, 300);
    expect_guard_headers(r, c.name);
  }
  EXPECT_EQ(sites(), 2u);

  // Three quarters of the cap held by the request being routed: half of it
  // more does not fit.
  Reply held;
  std::thread holder([&] { held = send_raw(by_length("/api/attente", std::string(CAP * 3 / 4, ' '))); });
  ASSERT_TRUE(gate_->entered());
  const std::string half = by_length("/api/sites", site_padded("moitie", CAP / 2));
  const Reply refused = send_raw(half);
  EXPECT_EQ(refused.status, 503) << refused.raw.substr(0, 300);
  expect_guard_headers(refused, "503");
  gate_->open();
  holder.join();
  EXPECT_EQ(held.status, 200);
  EXPECT_EQ(held.body, "{\"size\":" + std::to_string(CAP * 3 / 4) + "}");
  // Routed, it holds nothing.
  EXPECT_EQ(send_raw(half).status, 200);
  EXPECT_EQ(sites(), 3u);
}

// Framing through a real connection, whole requests, nothing of the refused
// ones routed (the reading itself, split at every position, is
// request_reader_test's): a trailer past the head's limit, more than one
// Host, a transfer coding other than chunked. And no interim answer for
// HTTP/1.0.
TEST_F(ShortDeadlinesTest, FramingCases) {
  const std::string good = "Host: " + host() + "\r\n";
  const std::string evil = "Host: evil.example\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  const std::string site = site_padded("cadre", 0);
  const std::string length = "Content-Length: " + std::to_string(site.size()) + "\r\n";
  const std::string post = "POST /api/sites HTTP/1.1\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  const std::string version_10 = site_padded("ancien", 0);
  const std::string trailed = site_padded("suivi", 0);
  const struct {
    std::string name;
    std::string request;
    int status;
    bool stored = false;
  } cases[] = {
      {"trailer past the head limit",
       post + good + json + chunked + "\r\n" + in_chunks(site, "X-Pad: " + std::string(70 * 1024, 't') + "\r\n"), 431},
      {"trailer within it", post + good + json + chunked + "\r\n" + in_chunks(trailed, "X-Pad: court\r\n"), 200, true},
      {"good Host, then evil", post + good + evil + json + length + "\r\n" + site, 400},
      {"gzip, chunked", post + good + json + "Transfer-Encoding: gzip, chunked\r\n\r\n" + in_chunks(site), 501},
      {"gzip with a length", post + good + json + "Transfer-Encoding: gzip\r\n" + length + "\r\n" + site, 501},
      {"HTTP/1.0 expecting 100 Continue",
       "POST /api/sites HTTP/1.0\r\n" + good + json + "Expect: 100-continue\r\nContent-Length: " +
           std::to_string(version_10.size()) + "\r\n\r\n" + version_10,
       200, true},
  };
  std::size_t stored = 0;
  for (const auto& c : cases) {
    const std::string raw = raw_exchange(port_, c.request);
    EXPECT_EQ(raw.find("100 Continue"), std::string::npos) << c.name;
    const Reply r = parse_reply(raw);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << raw.substr(0, 200);
    expect_guard_headers(r, c.name);
    if (c.stored) ++stored;
    EXPECT_EQ(sites(), stored) << c.name;
  }
}

// The listening socket is closed however serving ends, or when it never
// starts.
TEST(DashboardServer, ListeningSocketIsClosedOnEveryPath) {
  const struct {
    std::string name;
    bool stop_first;
    bool run;
  } cases[] = {
      {"never run", false, false},
      {"stopped before running", true, true},
      {"stopped while running", false, true},
  };
  for (const auto& c : cases) {
    auto server = DashboardServer::listen(0);
    ASSERT_TRUE(server.ok()) << server.error().text();
    const std::uint16_t port = (*server)->port();
    testing_product::TempDir dir;
    if (c.stop_first) (*server)->stop();
    if (c.run) {
      auto store = open_store((dir.path() / "v.db").string());
      ASSERT_TRUE(store.ok());
      auto client = build_http_client();
      ASSERT_TRUE(client.ok());
      std::thread t([&] { (*server)->run(DashboardState{std::move(*store), std::move(*client)}); });
      if (!c.stop_first) {
        EXPECT_EQ(
            parse_reply(raw_exchange(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"))
                .status,
            200)
            << c.name;
        (*server)->stop();
      }
      t.join();
      EXPECT_EQ(connect_loopback(port), -1) << c.name << ": still listening after run";
    }
    server->reset();
    EXPECT_EQ(connect_loopback(port), -1) << c.name;
  }
}

}  // namespace
