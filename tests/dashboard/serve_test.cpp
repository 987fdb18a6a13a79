// `vantorix serve` as the user starts it: the banner, the browser asked to
// open the page, the answers, and a second start on a port in use. A stub
// `xdg-open` first on PATH records what it was asked to open; no real browser
// is ever started.

#include <gtest/gtest.h>

#include "dashboard_fixture.hpp"
#include "serve_fixture.hpp"

namespace {

using namespace vx::test;
using vx::testing_dashboard::parse_reply;
using vx::testing_dashboard::raw_exchange;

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
  const auto opened_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (opened.empty() && std::chrono::steady_clock::now() < opened_by) {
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
