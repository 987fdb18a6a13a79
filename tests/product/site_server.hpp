/*
 * Runs one accept thread plus one thread per connection; a connection carries a single request and
 * is then closed. Tests fill the page table with set, send requests through client and read back
 * what arrived with hits. The page table, the hit log and the worker list are shared between the
 * test thread and the server threads, so one mutex guards all three. The threads check an atomic
 * stop flag between short waits, which lets the destructor join them before the members they use
 * are destroyed.
 */
#pragma once
// A small test web site on 127.0.0.1: a table of pages keyed by host and
// path that a test may change between requests, served over plain HTTP/1.1
// with exact bytes. The client reaches it through a guard policy that admits
// loopback and the server's port, and through a fake lookup, so that no test
// name ever reaches the system resolver.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fetch/guard.hpp"
#include "fetch/http_client.hpp"

namespace vx::testing_product {

struct Page {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";  // empty: no Content-Type header
  std::string body;
  std::string location;  // a Location header when not empty
  int delay_ms = 0;      // before the answer
};

inline Page html_page(std::string body) { return Page{200, "text/html; charset=utf-8", std::move(body), "", 0}; }
inline Page text_page(int status, std::string body) { return Page{status, "text/plain", std::move(body), "", 0}; }

struct Hit {
  std::string host;  // the Host header without its port
  std::string path;
};

class SiteServer {
 public:
  SiteServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero here, so bind picks a free one and servers in parallel test runs do not
    // collide; getsockname then reads back the number chosen.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 64) == 0;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started in the constructor body, when the members declared after acceptor_ are already built
    // and port_ is known.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~SiteServer() {
    stopping_ = true;
    // Joining the acceptor first means that fd_ is no longer polled when it is closed and that no
    // worker can be added after the swap below.
    acceptor_.join();
    ::close(fd_);
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mu_);
      workers.swap(workers_);
    }
    // Joined without holding mu_, because a worker may still need that mutex to log its hit and
    // would otherwise block forever.
    for (auto& w : workers) w.join();
  }

  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }
  // "http://{host}:{port}".
  std::string origin(const std::string& host = "site.test") const {
    return "http://" + host + ":" + std::to_string(port_);
  }

  void set(const std::string& host, const std::string& path, Page page) {
    std::lock_guard lock(mu_);
    // Host and path are joined without a separator, as in "site.test/s404"; setting the same key
    // again replaces the page.
    pages_[host + path] = std::move(page);
  }
  void set(const std::string& path, Page page) { set("site.test", path, std::move(page)); }

  std::vector<Hit> hits() const {
    std::lock_guard lock(mu_);
    return hits_;
  }
  void clear_hits() {
    std::lock_guard lock(mu_);
    hits_.clear();
  }

  // A client that resolves the test names to 127.0.0.1 and admits loopback
  // and this server's port.
  HttpClient client() const {
    GuardPolicy p;
    p.allowed_ports.push_back(port_);
    p.allowed_ips = {IpAddr::v4(127, 0, 0, 1)};
    p.lookup = std::make_shared<const HostLookup>([](const std::string& host, std::uint16_t) -> LookupResult {
      if (host == "site.test" || host == "other.test") return std::vector<IpAddr>{IpAddr::v4(127, 0, 0, 1)};
      // Resolves to an address that allowed_ips does not list, so a test can provoke a refusal by
      // the guard.
      if (host == "private.test") return std::vector<IpAddr>{IpAddr::v4(10, 0, 0, 1)};
      return fail(IoError{0, "Name or service not known"});
    });
    return std::move(vx::testing::build_http_client_with(std::move(p))).value();
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms limit bounds how long a stop request can go unnoticed while no client connects.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::lock_guard lock(mu_);
      workers_.emplace_back([this, c] { serve(c); });
    }
  }

  static std::string reason(int status) { return status == 200 ? "OK" : "X"; }

  void serve(int c) {
    std::string buf;
    char tmp[4096];
    // A request may arrive in several pieces, so reading goes on until the blank line that ends
    // the headers. If the peer closes or the server stops first, no answer is sent.
    while (buf.find("\r\n\r\n") == std::string::npos && !stopping_) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
      if (n <= 0) break;
      buf.append(tmp, static_cast<std::size_t>(n));
    }
    const auto end = buf.find("\r\n\r\n");
    if (end != std::string::npos) {
      const auto sp1 = buf.find(' ');
      const auto sp2 = buf.find(' ', sp1 + 1);
      // For "GET /s404 HTTP/1.1" the spaces are at 3 and 9, so this takes 5 characters from
      // position 4: "/s404".
      std::string path = buf.substr(sp1 + 1, sp2 - sp1 - 1);
      std::string host;
      const auto h = buf.find("\r\nHost: ");
      if (h != std::string::npos) {
        host = buf.substr(h + 8, buf.find("\r\n", h + 8) - h - 8);
        host = host.substr(0, host.find(':'));
      }
      Page page{404, "text/html", "<html><title>Introuvable</title></html>", "", 0};
      {
        std::lock_guard lock(mu_);
        // Logged before the delay and the answer, so a client that has its response can count on
        // the hit being there.
        hits_.push_back({host, path});
        auto it = pages_.find(host + path);
        if (it != pages_.end()) page = it->second;
      }
      if (page.delay_ms > 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(page.delay_ms);
        // Sleeping in 5 ms steps keeps a long page delay from holding up the destructor.
        while (!stopping_ && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
      std::string out =
          "HTTP/1.1 " + std::to_string(page.status) + " " + reason(page.status) + "\r\nConnection: close\r\n";
      if (!page.content_type.empty()) out += "Content-Type: " + page.content_type + "\r\n";
      if (!page.location.empty()) out += "Location: " + page.location + "\r\n";
      out += "Content-Length: " + std::to_string(page.body.size()) + "\r\n\r\n" + page.body;
      std::string_view rest = out;
      while (!rest.empty()) {
        // send may take only part of the data, hence the loop; MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(c, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
    }
    ::shutdown(c, SHUT_RDWR);
    ::close(c);
  }

  int fd_ = -1;
  bool ok_ = false;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::thread> workers_;
  std::map<std::string, Page> pages_;
  std::vector<Hit> hits_;
};

}  // namespace vx::testing_product
