#pragma once
// A small test web site on 127.0.0.1: a table of pages keyed by host and
// path that a test may change between requests, served over plain HTTP/1.1
// with exact bytes. The client reaches it through a guard policy that admits
// loopback and the server's port, and through a fake lookup, so that no test
// name ever reaches the system resolver.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fetch/guard.hpp"
#include "fetch/http_client.hpp"
#include "support/test_server.hpp"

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
  std::chrono::steady_clock::time_point at{};  // when the request came, before any delay
};

class SiteServer {
 public:
  SiteServer() : server_([this](test::Connection& c, const test::Request& r) { answer(c, r); }) {}

  bool ok() const { return server_.ok(); }
  std::uint16_t port() const { return server_.port(); }
  // "http://{host}:{port}".
  std::string origin(const std::string& host = "site.test") const {
    return "http://" + host + ":" + std::to_string(port());
  }

  void set(const std::string& host, const std::string& path, Page page) {
    std::lock_guard lock(mu_);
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
    auto names = std::make_shared<test::FakeLookup>();
    names->table["site.test"] = {test::loopback4()};
    names->table["other.test"] = {test::loopback4()};
    names->table["private.test"] = {IpAddr::v4(10, 0, 0, 1)};
    GuardPolicy p = test::test_policy(std::move(names), {port()});
    p.allowed_ips = {test::loopback4()};
    return std::move(vx::testing::build_http_client_with(std::move(p))).value();
  }

 private:
  static std::string reason(int status) { return status == 200 ? "OK" : "X"; }

  void answer(test::Connection& c, const test::Request& r) {
    std::string host;
    if (const auto h = r.headers.find("host"); h != r.headers.end()) host = h->second.substr(0, h->second.find(':'));
    Page page{404, "text/html", "<html><title>Introuvable</title></html>", "", 0};
    {
      std::lock_guard lock(mu_);
      hits_.push_back({host, r.target, std::chrono::steady_clock::now()});
      auto it = pages_.find(host + r.target);
      if (it != pages_.end()) page = it->second;
    }
    if (page.delay_ms > 0) c.pause(std::chrono::milliseconds(page.delay_ms));
    std::string out =
        "HTTP/1.1 " + std::to_string(page.status) + " " + reason(page.status) + "\r\nConnection: close\r\n";
    if (!page.content_type.empty()) out += "Content-Type: " + page.content_type + "\r\n";
    if (!page.location.empty()) out += "Location: " + page.location + "\r\n";
    out += "Content-Length: " + std::to_string(page.body.size()) + "\r\n\r\n" + page.body;
    c.send(out);
  }

  mutable std::mutex mu_;
  std::map<std::string, Page> pages_;
  std::vector<Hit> hits_;
  // Last, so that it stops (and its handler ends) before the tables go.
  test::TestServer server_;
};

}  // namespace vx::testing_product
