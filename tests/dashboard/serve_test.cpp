// `vantorix serve` as the user starts it: the banner, the browser asked to
// open the page, the answers, and a second start on a port in use. A stub
// `xdg-open` first on PATH records what it was asked to open; no real browser
// is ever started.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/program.hpp"
#include "dashboard_fixture.hpp"

namespace {

using namespace vx::test;
using vx::testing_dashboard::parse_reply;
using vx::testing_dashboard::raw_exchange;

// A port that was free a moment ago.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The program running in the background, stopped with SIGTERM at the end.
class Background {
 public:
  Background(const std::vector<std::string>& args, const fs::path& cwd, const std::vector<std::string>& env)
      : out_(cwd / "serve.out"), err_(cwd / "serve.err"), pid_(spawn_program(VX_PROGRAM, args, cwd, env, out_, err_)) {}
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
  bool running() const {
    int st = 0;
    return pid_ > 0 && ::waitpid(pid_, &st, WNOHANG) == 0;
  }

 private:
  fs::path out_;
  fs::path err_;
  pid_t pid_ = -1;
};

std::vector<std::string> env_with_stub(const fs::path& stub_dir, const fs::path& home) {
  return {"PATH=" + stub_dir.string() + ":/usr/bin:/bin", "HOME=" + home.string(), "LANG=C.UTF-8"};
}

TEST(Serve, BannerBrowserAnswersAndASecondStart) {
  TempFolder work;
  const fs::path w = work.path();
  fs::create_directories(w / "stub");
  fs::create_directories(w / "home");
  spit(w / "stub" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (w / "opened").string() + "\"\n");
  fs::permissions(w / "stub" / "xdg-open", fs::perms::owner_all);

  const std::uint16_t port = free_port();
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  const auto env = env_with_stub(w / "stub", w / "home");
  Background serve({"--db", (w / "v.db").string(), "serve", "--port", std::to_string(port)}, w, env);
  EXPECT_EQ(serve.wait_output(2),
            "Vantorix \u2014 dashboard local " + url +
                "\nLes donn\u00e9es restent sur cette machine. Ctrl+C pour arr\u00eater.\n");

  // The browser was asked once, with the page's address and nothing else.
  std::string opened;
  for (int i = 0; i < 500 && opened.empty(); ++i) {
    opened = slurp(w / "opened");
    if (opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(opened, url + "\n");

  const auto home = parse_reply(raw_exchange(port, "GET /api/home HTTP/1.1\r\nHost: localhost:" +
                                                       std::to_string(port) + "\r\n\r\n"));
  EXPECT_EQ(home.status, 200);
  EXPECT_EQ(home.json()["sites"], nlohmann::json::array());
  EXPECT_TRUE(fs::exists(w / "v.db"));

  // A second start on the same port fails before printing anything.
  fs::create_directories(w / "second");
  Background second({"--db", (w / "v.db").string(), "serve", "--port", std::to_string(port)}, w / "second", env);
  EXPECT_EQ(second.wait(), 1);
  EXPECT_EQ(second.out(), "");
  EXPECT_EQ(second.err(), "vantorix: Address already in use (os error 98)\n");
  EXPECT_EQ(slurp(w / "opened"), url + "\n");
  EXPECT_TRUE(serve.running());
}

TEST(Serve, MissingBrowserLauncherIsSilent) {
  TempFolder work;
  const fs::path w = work.path();
  fs::create_directories(w / "empty");
  fs::create_directories(w / "home");
  const std::uint16_t port = free_port();
  // PATH without any xdg-open.
  Background serve({"--db", (w / "v.db").string(), "serve", "--port", std::to_string(port)}, w,
                   {"PATH=" + (w / "empty").string(), "HOME=" + (w / "home").string()});
  const std::string out = serve.wait_output(2);
  EXPECT_NE(out.find("dashboard local http://127.0.0.1:" + std::to_string(port) + "\n"), std::string::npos) << out;
  const auto page = parse_reply(raw_exchange(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                                       "\r\n\r\n"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(slurp(w / "serve.err"), "");
}

TEST(Serve, StoreThatCannotOpenFailsBeforeTheBanner) {
  TempFolder work;
  const fs::path w = work.path();
  spit(w / "file", "x");
  fs::create_directories(w / "stub");
  spit(w / "stub" / "xdg-open", "#!/bin/sh\ntouch \"" + (w / "opened").string() + "\"\n");
  fs::permissions(w / "stub" / "xdg-open", fs::perms::owner_all);
  Background serve({"--db", (w / "file" / "v.db").string(), "serve", "--port", "0"}, w,
                   env_with_stub(w / "stub", w / "home"));
  EXPECT_EQ(serve.wait(), 1);
  EXPECT_EQ(serve.out(), "");
  EXPECT_TRUE(serve.err().starts_with("vantorix: ")) << serve.err();
  EXPECT_FALSE(fs::exists(w / "opened"));
}

}  // namespace
