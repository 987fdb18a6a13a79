#pragma once
// The program's `serve` run as a child process, as the user starts it, for
// the tests that need the whole process: its output, its signals, its limits.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/program.hpp"

namespace vx::test {

// A port that was free a moment ago, below the system's range of ephemeral
// ports: the program binds it only later, and in the meantime a client
// socket of another test (some open thousands) could take any port of that
// range as its source port. The search starts at a place of this process's
// own, so that tests running side by side try different ports.
inline std::uint16_t free_port() {
  unsigned low = 32768;
  if (std::FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%u", &low) != 1) low = 32768;
    std::fclose(f);
  }
  constexpr unsigned FIRST = 10000;
  if (low <= FIRST + 1000) low = 65536;  // an unusual range: any port will do
  const unsigned span = low - FIRST;
  const unsigned start = static_cast<unsigned>(::getpid()) * 7919u % span;
  for (unsigned i = 0; i < span; ++i) {
    const auto port = static_cast<std::uint16_t>(FIRST + (start + i) % span);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) break;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (bound) return port;
  }
  return 0;
}

// The program running in the background, stopped with SIGTERM at the end.
class Background {
 public:
  // `program` runs the program itself unless a test starts it through
  // another (a shell that sets a limit first).
  Background(const std::vector<std::string>& args, const fs::path& cwd, const std::vector<std::string>& env,
             const std::string& program = VX_PROGRAM)
      : out_(cwd / "serve.out"), err_(cwd / "serve.err"), pid_(spawn_program(program, args, cwd, env, out_, err_)) {}
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  // Waits up to 10 s until standard output holds `lines` lines.
  std::string wait_output(std::size_t lines) const {
    std::string text;
    for (int i = 0; i < 1000; ++i) {
      text = slurp(out_);
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }
  // Waits for the program to end; its exit status.
  int wait() {
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
    return exit_status(st);
  }
  std::string out() const { return slurp(out_); }
  std::string err() const { return slurp(err_); }
  pid_t pid() const { return pid_; }
  bool running() const {
    int st = 0;
    return pid_ > 0 && ::waitpid(pid_, &st, WNOHANG) == 0;
  }

 private:
  fs::path out_;
  fs::path err_;
  pid_t pid_ = -1;
};

inline std::vector<std::string> env_with_stub(const fs::path& stub_dir, const fs::path& home) {
  return {"PATH=" + stub_dir.string() + ":/usr/bin:/bin", "HOME=" + home.string(), "LANG=C.UTF-8"};
}

}  // namespace vx::test
