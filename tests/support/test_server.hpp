#pragma once
// A small HTTP server on loopback for the tests, written on raw sockets
// so that a test controls every byte and every pause: slow heads, stalled
// bodies, exact lengths. Its listener also serves tests that speak something
// else on the socket (TLS, an abrupt reset). Also the test guard policy: loopback admitted, the
// server's port allowed, and a fake lookup so that no test name ever reaches
// the system resolver.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fetch/guard.hpp"
#include "fetch/http_client.hpp"
#include "records/text.hpp"

namespace vx::test {

struct Request {
  std::string method;
  std::string target;
  std::string head;                            // the whole request head
  std::map<std::string, std::string> headers;  // lower-case names, first value
  std::chrono::steady_clock::time_point at;
};

class Connection {
 public:
  Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Sleeps, but wakes early when the server is being torn down.
  void pause(std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
};

using Handler = std::function<void(Connection&, const Request&)>;

// "HTTP/1.1 {status} X" with the given headers, a Content-Length and the body.
inline std::string response(int status, const std::vector<std::string>& headers, std::string_view body,
                            bool with_length = true) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n";
  for (const auto& h : headers) out += h + "\r\n";
  if (with_length) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out.append(body);
  return out;
}

inline std::string html_response(std::string_view body) {
  return response(200, {"Content-Type: text/html; charset=utf-8"}, body);
}

// Listens on a loopback port of the system's choice and hands every accepted
// connection, on a thread of its own, to `serve`, which owns the socket and
// closes it. `stopping` turns true when the listener is being torn down. The
// listener stops accepting and waits for those threads when it goes.
class Listener {
 public:
  using Serve = std::function<void(int fd, const std::atomic<bool>& stopping)>;

  explicit Listener(Serve serve, bool ipv6 = false) : serve_(std::move(serve)) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ipv6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ok_ = ok_ && ::listen(fd_, 64) == 0;
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~Listener() {
    stopping_ = true;
    acceptor_.join();
    ::close(fd_);
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mu_);
      workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }
  int connections() const { return connections_; }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++connections_;
      std::lock_guard lock(mu_);
      workers_.emplace_back([this, c] { serve_(c, stopping_); });
    }
  }

  Serve serve_;
  int fd_ = -1;
  bool ok_ = false;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
};

// An HTTP server that hands each request, with its parsed head, to a handler
// that writes the answer byte for byte.
class TestServer {
 public:
  // With `keep_alive`, a connection serves requests until the client closes it.
  explicit TestServer(Handler handler, bool ipv6 = false, bool keep_alive = false)
      : handler_(std::move(handler)),
        keep_alive_(keep_alive),
        listener_([this](int c, const std::atomic<bool>& stopping) { serve(c, stopping); }, ipv6) {}

  bool ok() const { return listener_.ok(); }
  std::uint16_t port() const { return listener_.port(); }
  int connections() const { return listener_.connections(); }

  std::vector<Request> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void serve(int c, const std::atomic<bool>& stopping) {
    std::string buf;
    do {
      if (!serve_one(c, buf, stopping)) break;
    } while (keep_alive_ && !stopping);
    ::shutdown(c, SHUT_RDWR);
    ::close(c);
  }

  // Reads one request head from the connection and answers it.
  bool serve_one(int c, std::string& buf, const std::atomic<bool>& stopping) {
    char tmp[4096];
    while (buf.find("\r\n\r\n") == std::string::npos && !stopping) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
      if (n <= 0) break;
      buf.append(tmp, static_cast<std::size_t>(n));
      if (buf[0] == '\x16') break;  // a TLS handshake: this server speaks plain HTTP only
    }
    const auto end = buf.find("\r\n\r\n");
    if (end != std::string::npos) {
      Request r;
      r.at = std::chrono::steady_clock::now();
      r.head = buf.substr(0, end + 4);
      const auto line_end = r.head.find("\r\n");
      const std::string line = r.head.substr(0, line_end);
      const auto sp1 = line.find(' ');
      const auto sp2 = line.find(' ', sp1 + 1);
      r.method = line.substr(0, sp1);
      r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t pos = line_end + 2;
      while (pos < end) {
        const auto next = r.head.find("\r\n", pos);
        const std::string h = r.head.substr(pos, next - pos);
        const auto colon = h.find(':');
        if (colon != std::string::npos) {
          std::string name = text::ascii_lower(h.substr(0, colon));
          std::string value = h.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          r.headers.emplace(std::move(name), std::move(value));
        }
        pos = next + 2;
      }
      {
        std::lock_guard lock(mu_);
        requests_.push_back(r);
      }
      buf.erase(0, end + 4);
      Connection conn(c, stopping);
      handler_(conn, r);
      return true;
    }
    return false;
  }

  Handler handler_;
  bool keep_alive_ = false;
  mutable std::mutex mu_;
  std::vector<Request> requests_;
  // Last, so that its threads end before the members above go.
  Listener listener_;
};

// A lookup that answers from a table and records every call; names it does
// not know fail like an unknown host. Never touches the system resolver.
// While held, every lookup waits until release(): a lookup slower than any
// time-out, however long a loaded machine takes to reach that time-out.
class FakeLookup {
 public:
  std::map<std::string, std::vector<IpAddr>> table;

  struct Call {
    std::string host;
    std::uint16_t port;
  };
  std::vector<Call> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }

  // Waits until every lookup made so far has returned; false after `limit`.
  bool wait_finished(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return finished_ == calls_.size(); });
  }

  LookupResult operator()(const std::string& host, std::uint16_t port) const {
    struct Done {
      const FakeLookup& self;
      ~Done() {
        {
          std::lock_guard lock(self.mu_);
          ++self.finished_;
        }
        self.cv_.notify_all();
      }
    };
    {
      std::unique_lock lock(mu_);
      calls_.push_back({host, port});
      cv_.wait(lock, [&] { return !held_; });
    }
    const Done done{*this};
    const auto it = table.find(host);
    if (it == table.end()) return fail(IoError{0, "Name or service not known"});
    return it->second;
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable std::vector<Call> calls_;
  mutable std::size_t finished_ = 0;
  bool held_ = false;
};

inline IpAddr loopback4() { return IpAddr::v4(127, 0, 0, 1); }
inline IpAddr loopback6() { return IpAddr::v6({0, 0, 0, 0, 0, 0, 0, 1}); }

// Wraps a FakeLookup (kept alive by the returned policy).
inline std::shared_ptr<const HostLookup> share_lookup(std::shared_ptr<FakeLookup> fake) {
  return std::make_shared<const HostLookup>(
      [fake](const std::string& host, std::uint16_t port) { return (*fake)(host, port); });
}

// The test policy: loopback admitted, the test ports allowed, the fake lookup.
inline GuardPolicy test_policy(std::shared_ptr<FakeLookup> fake, std::vector<std::uint16_t> ports) {
  GuardPolicy p;
  p.allowed_ports.insert(p.allowed_ports.end(), ports.begin(), ports.end());
  p.allowed_ips = {loopback4(), loopback6()};
  p.lookup = share_lookup(std::move(fake));
  return p;
}

// A fake lookup in which the usual test names point at loopback.
inline std::shared_ptr<FakeLookup> loopback_names() {
  auto fake = std::make_shared<FakeLookup>();
  for (const char* n : {"site.test", "www.site.test", "other.test", "Site.Test.", "site.test."}) {
    fake->table[n] = {loopback4()};
  }
  fake->table["private.test"] = {IpAddr::v4(10, 0, 0, 1)};
  fake->table["v6.test"] = {loopback6()};
  return fake;
}

inline HttpClient test_client(std::shared_ptr<FakeLookup> fake, std::vector<std::uint16_t> ports) {
  auto c = vx::testing::build_http_client_with(test_policy(std::move(fake), std::move(ports)));
  return std::move(c).value();
}

}  // namespace vx::test
