#pragma once
// A static web site on one address for the tests and benchmarks: serves the
// files of a folder over HTTP/1.1 with cpp-httplib. "/dir/" serves
// "/dir/index.html", a missing file is a small 404 page, and a path with ".."
// is refused. Files are read afresh on every request, so that a test may change
// the site between two requests.

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace vx::test {

class StaticSite {
 public:
  // `on_request`, when set, sees the path of every request before it is answered.
  explicit StaticSite(std::filesystem::path root, std::function<void(const std::string&)> on_request = {})
      : root_(std::move(root)), on_request_(std::move(on_request)) {
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
  }
  ~StaticSite() { stop(); }
  StaticSite(const StaticSite&) = delete;
  StaticSite& operator=(const StaticSite&) = delete;

  // Answers each request with "Connection: close" instead of keeping the
  // connection open for the next one.
  void close_after_each_answer() { server_.set_keep_alive_max_count(1); }

  // Listens on `address` and `port` (0: a free port of the system's choice).
  bool bind(const std::string& address, int port = 0) {
    if (port == 0) {
      port_ = server_.bind_to_any_port(address);
      return port_ > 0;
    }
    port_ = server_.bind_to_port(address, port) ? port : -1;
    return port_ > 0;
  }
  std::uint16_t port() const { return static_cast<std::uint16_t>(port_); }

  // Serves until stop(), on the calling thread.
  void run() { server_.listen_after_bind(); }
  // Serves on a thread of its own until stop() or the end of this object.
  void start() {
    if (port_ <= 0) return;
    thread_ = std::thread([this] { run(); });
    // stop() only ends a server that already runs.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  static std::string content_type_of(const std::filesystem::path& p) {
    const std::string ext = p.extension().string();
    if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    if (ext == ".xml") return "application/xml";
    if (ext == ".css") return "text/css";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".pdf") return "application/pdf";
    return "application/octet-stream";
  }

 private:
  static bool read_file(const std::filesystem::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
  }

  void answer(const httplib::Request& req, httplib::Response& res) const {
    if (on_request_) on_request_(req.path);
    std::string rel = req.path;
    if (rel.find("..") != std::string::npos) {
      res.status = 400;
      return;
    }
    if (rel.empty() || rel.back() == '/') rel += "index.html";
    const std::filesystem::path file = root_ / rel.substr(1);
    std::string body;
    if (!std::filesystem::is_regular_file(file) || !read_file(file, body)) {
      res.status = 404;
      res.set_content("<!DOCTYPE html><html><head><title>Introuvable</title></head><body>404</body></html>",
                      "text/html; charset=utf-8");
      return;
    }
    res.status = 200;
    res.set_content(body, content_type_of(file));
  }

  std::filesystem::path root_;
  std::function<void(const std::string&)> on_request_;
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
};

}  // namespace vx::test
