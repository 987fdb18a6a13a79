// The built program without a subcommand and without a display: the
// windowing library's own error on one line, status 1, nothing created.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/program.hpp"

namespace {

namespace fs = std::filesystem;
using vx::cli_test::Outcome;
using vx::cli_test::TempFolder;

TEST(WindowProgram, WithoutADisplayTheRunnerErrorEndsTheProgram) {
  TempFolder dir;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{}, {"--db", "x.db"}, {"--"}}) {
    std::vector<std::string> args = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", vx::cli_test::program_path()};
    args.insert(args.end(), words.begin(), words.end());
    const Outcome o = vx::cli_test::run_command("env", args, dir.path(), dir.path() / "home");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    ASSERT_TRUE(o.err.starts_with("vantorix: ")) << o.err;
    ASSERT_TRUE(o.err.ends_with("\n")) << o.err;
    // One line with GLFW's own words about the missing display.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    EXPECT_NE(o.err.find("DISPLAY"), std::string::npos) << o.err;
  }
  // Neither the database nor ImGui's settings file was written.
  EXPECT_FALSE(fs::exists(dir.path() / "x.db"));
  EXPECT_FALSE(fs::exists(dir.path() / "imgui.ini"));
  EXPECT_FALSE(fs::exists(dir.path() / "home" / ".local"));
}

}  // namespace
