#pragma once
// A dashboard server on a free loopback port over a real database file in a
// temporary folder, its client pointed at the test web site, and a raw HTTP
// client so that every byte of a request (Host, Content-Type, bodies, extra
// requests hidden in a body) is the test's own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dashboard/server.hpp"
#include "support/db_fixture.hpp"
#include "support/site_server.hpp"
#include "records/text.hpp"
#include "store/store.hpp"
#include "support/json_order.hpp"

namespace vx::testing_dashboard {

using testing_product::html_page;
using testing_product::SiteServer;
using testing_product::TempDir;

struct Reply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names
  std::string body;
  std::string raw;  // everything the server sent

  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
      if (k == name) return v;
    }
    return std::nullopt;
  }
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// A new connection to 127.0.0.1:port, or -1; with `receive_buffer`, its
// receive buffer set that small before it connects.
inline int connect_loopback(std::uint16_t port, int receive_buffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the server sends on `fd` until it closes the connection
// (`closed` turns true) or `wait` passes.
inline std::string receive_until_closed(int fd, std::chrono::steady_clock::duration wait, bool& closed) {
  closed = false;
  std::string out;
  char buf[16384];
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      closed = true;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Sends `bytes` on a new connection to 127.0.0.1:port and reads until the
// server closes it (it closes after every answer) or 10 s pass. With
// `shut_write`, the sending side is shut once the bytes are sent.
inline std::string raw_exchange(std::uint16_t port, const std::string& bytes, bool shut_write = false) {
  const int fd = connect_loopback(port);
  if (fd < 0) return {};
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (shut_write) ::shutdown(fd, SHUT_WR);
  bool closed = false;
  std::string out = receive_until_closed(fd, std::chrono::seconds(10), closed);
  ::close(fd);
  return out;
}

// Splits one answer (the first in `raw`) into status, headers and body.
inline Reply parse_reply(const std::string& raw) {
  Reply r;
  r.raw = raw;
  const auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return r;
  const std::string head = raw.substr(0, head_end);
  const auto sp = head.find(' ');
  if (sp != std::string::npos) r.status = std::atoi(head.c_str() + sp + 1);
  std::size_t pos = head.find("\r\n");
  std::size_t length = 0;
  while (pos != std::string::npos && pos < head.size()) {
    pos += 2;
    const auto next = head.find("\r\n", pos);
    const std::string line = head.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = text::ascii_lower(line.substr(0, colon));
      std::string value(text::trim(line.substr(colon + 1)));
      if (name == "content-length") length = std::stoul(value);
      r.headers.emplace_back(std::move(name), std::move(value));
    }
    pos = next;
  }
  r.body = raw.substr(head_end + 4, length);
  return r;
}

// A connection to the dashboard that sends only what the test says.
class Client {
 public:
  // With `receive_buffer`, its receive buffer that small.
  explicit Client(std::uint16_t port, int receive_buffer = 0) : fd_(connect_loopback(port, receive_buffer)) {}
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes) const {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  void shut_write() const { ::shutdown(fd_, SHUT_WR); }
  // Both sides shut: a send blocked on another thread returns.
  void shut_both() const { ::shutdown(fd_, SHUT_RDWR); }
  // Closed with a reset instead of the usual ending.
  void abort() {
    const linger reset{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd_);
    fd_ = -1;
  }
  // What the server sends within `wait`, as soon as anything came.
  std::string first_bytes(std::chrono::steady_clock::duration wait) const {
    pollfd p{fd_, POLLIN, 0};
    const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
    if (::poll(&p, 1, ms) <= 0) return {};
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
  // Everything the server sent until it closed the connection, or nothing
  // when it is still open after `wait`.
  std::optional<std::string> closed_within(std::chrono::steady_clock::duration wait) const {
    bool closed = false;
    std::string out = receive_until_closed(fd_, wait, closed);
    if (!closed) return std::nullopt;
    return out;
  }

 private:
  int fd_;
};

// Raises this process's open-file limit so that `needed` descriptors fit;
// whether they do.
inline bool allow_open_files(rlim_t needed) {
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur >= needed) return true;
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2 * needed);
  ::setrlimit(RLIMIT_NOFILE, &files);
  ::getrlimit(RLIMIT_NOFILE, &files);
  return files.rlim_cur >= needed;
}

// The headers that keep every answer out of other origins' frames and
// scripts.
inline void expect_guard_headers(const Reply& r, const std::string& name) {
  EXPECT_EQ(r.header("x-frame-options"), "DENY") << name;
  EXPECT_EQ(r.header("content-security-policy"), "frame-ancestors 'none'") << name;
  EXPECT_EQ(r.header("cross-origin-resource-policy"), "same-origin") << name;
  EXPECT_EQ(r.header("x-content-type-options"), "nosniff") << name;
}

using test::keys_sorted_everywhere;

// Holds the serving thread inside a test's route until the test lets it go,
// so that requests wait behind it: the route calls hold(), the test waits
// for entered() and then calls open().
class ServingGate {
 public:
  // In the route, on the serving thread.
  void hold() {
    std::unique_lock<std::mutex> lock(mu_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  // Whether the serving thread came to hold() within a generous time.
  bool entered() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return entered_; });
  }
  // Lets it go, for good: a test's tear-down calls it too.
  void open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool open_ = false;
};

class DashboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.ok());
    db_path_ = (dir_.path() / "vantorix.db").string();
    auto store = open_store(db_path_);
    ASSERT_TRUE(store.ok()) << store.error().text();
    auto server = DashboardServer::listen(0, settings());
    ASSERT_TRUE(server.ok()) << server.error().text();
    server_ = std::move(*server);
    port_ = server_->port();
    serving_ = std::thread([this, s = std::move(*store)]() mutable {
      server_->run(DashboardState{std::move(s), site_.client()});
    });
  }
  void TearDown() override {
    // A request a test's route still holds would keep the server from stopping.
    gate_->open();
    if (server_) server_->stop();
    if (serving_.joinable()) serving_.join();
  }

  // The server's settings; a test may shorten the deadlines or route on its
  // own (a route may hold the serving thread at gate_).
  virtual ServerSettings settings() const { return {}; }

  // Whether the answers being sent come to `bytes` within a generous time:
  // a connection that ends gives its share back on its own thread.
  bool answers_held_becomes(std::size_t bytes) const {
    const auto by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server_->answers_held() != bytes && std::chrono::steady_clock::now() < by) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return server_->answers_held() == bytes;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  Reply send_raw(const std::string& bytes) const { return parse_reply(raw_exchange(port_, bytes)); }

  Reply request(const std::string& method, const std::string& target, const std::string& body = "",
                const std::optional<std::string>& content_type = "application/json") const {
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n";
    if (content_type) req += "Content-Type: " + *content_type + "\r\n";
    if (method == "POST" || !body.empty()) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    return send_raw(req);
  }
  Reply get(const std::string& target) const { return request("GET", target); }
  Reply post(const std::string& target, const std::string& body = "") const { return request("POST", target, body); }

  // A second connection to the same database file, for checks and set-up.
  Store open_db() const { return std::move(open_store(db_path_)).value(); }

  TempDir dir_;
  SiteServer site_;
  std::string db_path_;
  std::shared_ptr<ServingGate> gate_ = std::make_shared<ServingGate>();
  std::unique_ptr<DashboardServer> server_;
  std::uint16_t port_ = 0;
  std::thread serving_;
};

}  // namespace vx::testing_dashboard
