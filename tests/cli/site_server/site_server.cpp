// A small static site server for the command-line tests that run inside an
// isolated network namespace: serves the files of a folder, read afresh on
// every request, and logs each request with its start time.
//
//   site_server ADDRESS PORT ROOT READY_FILE LOG_FILE
//
// READY_FILE is created once the socket listens. Each log line is
// "{milliseconds since start} {path}".

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string content_type_of(const fs::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".xml") return "application/xml";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

bool read_file(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: site_server ADDRESS PORT ROOT READY_FILE LOG_FILE\n");
    return 2;
  }
  const std::string address = argv[1];
  const int port = std::stoi(argv[2]);
  const fs::path root = argv[3];
  const fs::path ready = argv[4];
  const fs::path log_path = argv[5];
  const auto t0 = std::chrono::steady_clock::now();
  std::mutex log_mu;
  std::ofstream log(log_path, std::ios::app);

  httplib::Server server;
  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
      std::lock_guard lock(log_mu);
      log << ms.count() << " " << req.path << "\n" << std::flush;
    }
    std::string rel = req.path;
    if (rel.find("..") != std::string::npos) {
      res.status = 400;
      return;
    }
    if (rel.empty() || rel.back() == '/') rel += "index.html";
    const fs::path file = root / rel.substr(1);
    std::string body;
    if (!fs::is_regular_file(file) || !read_file(file, body)) {
      res.status = 404;
      res.set_content("<!DOCTYPE html><html><head><title>Introuvable</title></head><body>404</body></html>",
                      "text/html; charset=utf-8");
      return;
    }
    res.status = 200;
    res.set_content(body, content_type_of(file));
  });

  if (!server.bind_to_port(address, port)) {
    std::fprintf(stderr, "site_server: cannot listen on %s:%d\n", address.c_str(), port);
    return 1;
  }
  std::ofstream(ready) << "ready\n";
  server.listen_after_bind();
  return 0;
}
