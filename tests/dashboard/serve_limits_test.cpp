// `vantorix serve` under tight process limits: the open-file limit reached
// and then freed, and a small stack with long request targets.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>

#include "dashboard_fixture.hpp"
#include "serve_fixture.hpp"

namespace {

using namespace vx::test;
using vx::testing_dashboard::Client;
using vx::testing_dashboard::parse_reply;
using vx::testing_dashboard::raw_exchange;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The program serving on a free port from `work`, without any browser
// launcher on PATH; `shell_prefix` (run by /bin/sh before the program) may
// set a limit first.
class Served {
 public:
  explicit Served(const fs::path& work, const std::string& shell_prefix = "")
      : port_(free_port()),
        serve_(shell_prefix.empty() ? args() : shell_args(shell_prefix), work,
               {"PATH=" + (work / "empty").string(), "HOME=" + (work / "home").string()},
               shell_prefix.empty() ? VX_PROGRAM : "/bin/sh") {}

  bool started() const { return serve_.wait_output(2).find("Ctrl+C") != std::string::npos; }
  std::uint16_t port() const { return port_; }
  pid_t pid() const { return serve_.pid(); }
  bool running() const { return serve_.running(); }
  std::string request(const std::string& method, const std::string& target) const {
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n";
  }

 private:
  std::vector<std::string> args() const { return {"--db", "v.db", "serve", "--port", std::to_string(port_)}; }
  std::vector<std::string> shell_args(const std::string& prefix) const {
    std::vector<std::string> a = {"-c", prefix + " && exec \"$0\" \"$@\"", VX_PROGRAM};
    const auto rest = args();
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
  }

  std::uint16_t port_;
  Background serve_;
};

std::size_t open_files(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
    ++n;
  }
  return n;
}

// With its open-file limit lowered below the connections it holds, the
// process takes no new one; when the clients leave, the dashboard answers
// again.
TEST(ServeLimits, AnswersAgainOnceTheOpenFileLimitIsFreed) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime opens a pipe to check a pointer before a type
  // check; out of descriptors, it takes every such check for a fault.
  GTEST_SKIP() << "needs a build without sanitizers";
#endif
  TempFolder work;
  fs::create_directories(work.path() / "empty");
  fs::create_directories(work.path() / "home");
  // Started with a soft limit under the hard one, which it raises.
  Served serve(work.path(), "ulimit -Sn 256");
  ASSERT_TRUE(serve.started());
  ASSERT_EQ(parse_reply(raw_exchange(serve.port(), serve.request("GET", "/api/home"))).status, 200);
  rlimit files{};
  ASSERT_EQ(::prlimit(serve.pid(), RLIMIT_NOFILE, nullptr, &files), 0);
  EXPECT_EQ(files.rlim_cur, files.rlim_max);

  // 120 connections taken up, each in the middle of its head.
  constexpr std::size_t HELD = 120;
  std::vector<std::unique_ptr<Client>> held;
  for (std::size_t i = 0; i < HELD; ++i) {
    held.push_back(std::make_unique<Client>(serve.port()));
    ASSERT_TRUE(held.back()->connected());
    ASSERT_TRUE(held.back()->send("G"));
  }
  const auto taken_by = Clock::now() + seconds(10);
  while (open_files(serve.pid()) < HELD && Clock::now() < taken_by) std::this_thread::sleep_for(milliseconds(20));
  ASSERT_GE(open_files(serve.pid()), HELD);

  const rlimit low{48, 48};
  ASSERT_EQ(::prlimit(serve.pid(), RLIMIT_NOFILE, &low, nullptr), 0) << std::strerror(errno);
  for (int i = 0; i < 20; ++i) {
    held.push_back(std::make_unique<Client>(serve.port()));
    ASSERT_TRUE(held.back()->connected());
  }
  std::this_thread::sleep_for(milliseconds(300));
  held.clear();

  int status = 0;
  const auto answer_by = Clock::now() + seconds(30);
  while (status != 200 && Clock::now() < answer_by) {
    status = parse_reply(raw_exchange(serve.port(), serve.request("GET", "/api/home"))).status;
    if (status != 200) std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_EQ(status, 200) << "never answered again";
  EXPECT_TRUE(serve.running());
}

// The open-file limit met before any connection was ever taken: accepting
// must not stop for good because something it needed could not be made
// then. Every descriptor of the server's event loops exists from the start.
TEST(ServeLimits, AcceptingGoesOnWhenTheOpenFileLimitIsMetFirstThing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs a build without sanitizers";
#endif
  TempFolder work;
  fs::create_directories(work.path() / "empty");
  fs::create_directories(work.path() / "home");
  Served serve(work.path());
  ASSERT_TRUE(serve.started());
  // No connection made so far: room for five more descriptors only.
  const std::size_t before = open_files(serve.pid());
  rlimit saved{};
  ASSERT_EQ(::prlimit(serve.pid(), RLIMIT_NOFILE, nullptr, &saved), 0);
  const rlimit low{before + 5, saved.rlim_max};
  ASSERT_EQ(::prlimit(serve.pid(), RLIMIT_NOFILE, &low, nullptr), 0) << std::strerror(errno);
  {
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 40; ++i) {
      clients.push_back(std::make_unique<Client>(serve.port()));
      ASSERT_TRUE(clients.back()->connected());
      ASSERT_TRUE(clients.back()->send("G"));
    }
  }
  // The server has let go of them (or given up trying) before the limit
  // is raised.
  const auto freed_by = Clock::now() + seconds(10);
  while (open_files(serve.pid()) > before && Clock::now() < freed_by) std::this_thread::sleep_for(milliseconds(50));
  ASSERT_EQ(::prlimit(serve.pid(), RLIMIT_NOFILE, &saved, nullptr), 0) << std::strerror(errno);

  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(parse_reply(raw_exchange(serve.port(), serve.request("GET", "/"))).status, 200) << "request " << i;
  }
  EXPECT_TRUE(serve.running());
}

// Targets of thousands of bytes are routed like any other with a 1 MiB
// stack: nothing walks them recursively.
TEST(ServeLimits, LongTargetsAtASmallStack) {
  TempFolder work;
  fs::create_directories(work.path() / "empty");
  fs::create_directories(work.path() / "home");
  Served serve(work.path(), "ulimit -s 1024");
  ASSERT_TRUE(serve.started());
  rlimit stack{};
  ASSERT_EQ(::prlimit(serve.pid(), RLIMIT_STACK, nullptr, &stack), 0);
  EXPECT_EQ(stack.rlim_cur, 1024u * 1024u);

  const struct {
    std::string method;
    std::string target;
    int status;
  } cases[] = {
      {"POST", "/api/sites/" + std::string(2000, 'a'), 404},
      {"POST", "/api/sites/" + std::string(8000, 'a'), 404},
      {"POST", "/api/sites/" + std::string(8000, 'a') + "/audit", 500},
      {"POST", "/" + std::string(8000, '/'), 404},
      {"GET", "/api/sites/" + std::string(8000, '9'), 500},
      {"GET", "/api/" + std::string(8000, '%'), 404},
  };
  for (const auto& c : cases) {
    const auto r = parse_reply(raw_exchange(serve.port(), serve.request(c.method, c.target)));
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target.size() << " bytes";
    ASSERT_TRUE(serve.running()) << c.method << " " << c.target.size() << " bytes";
  }
}

}  // namespace
