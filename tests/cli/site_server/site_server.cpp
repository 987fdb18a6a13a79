// A small static site server for the command-line tests that run inside an
// isolated network namespace: serves the files of a folder, read afresh on
// every request, and logs each request with its start time.
//
//   site_server ADDRESS PORT ROOT READY_FILE LOG_FILE
//   site_server now
//
// READY_FILE is created once the socket listens. Each log line is
// "{milliseconds} {path}", the milliseconds on the system's monotonic clock;
// `site_server now` prints that clock's current reading, so that a script can
// mark on the same clock the moment it starts a step.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "support/static_site.hpp"

namespace {

long long monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "now") {
    std::printf("%lld\n", monotonic_ms());
    return 0;
  }
  if (argc != 6) {
    std::fprintf(stderr, "usage: site_server ADDRESS PORT ROOT READY_FILE LOG_FILE | site_server now\n");
    return 2;
  }
  const std::string address = argv[1];
  const int port = std::stoi(argv[2]);
  const std::filesystem::path root = argv[3];
  const std::filesystem::path ready = argv[4];
  const std::filesystem::path log_path = argv[5];
  std::mutex log_mu;
  std::ofstream log(log_path, std::ios::app);

  vx::test::StaticSite site(root, [&](const std::string& path) {
    const long long ms = monotonic_ms();
    std::lock_guard lock(log_mu);
    log << ms << " " << path << "\n" << std::flush;
  });
  if (!site.bind(address, port)) {
    std::fprintf(stderr, "site_server: cannot listen on %s:%d\n", address.c_str(), port);
    return 1;
  }
  std::ofstream(ready) << "ready\n";
  site.run();
  return 0;
}
