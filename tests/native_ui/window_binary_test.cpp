// The built program without a subcommand and without a display: the
// windowing library's own error on one line, status 1, nothing created.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program.hpp"
#include "support/virtual_display.hpp"
#include "records/version.hpp"

namespace {

namespace fs = std::filesystem;
using vx::test::Outcome;
using vx::test::TempFolder;

TEST(WindowProgram, WithoutADisplayTheRunnerErrorEndsTheProgram) {
  TempFolder dir;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{}, {"--db", "x.db"}, {"--"}}) {
    std::vector<std::string> args = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", vx::test::program_path()};
    args.insert(args.end(), words.begin(), words.end());
    const Outcome o = vx::test::run_command("env", args, dir.path(), dir.path() / "home");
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

// Runs the program under a virtual X display, lets the helper report the
// window's geometry and then close it like a window manager would.
TEST(WindowProgram, OpensAtItsSizeAndClosesCleanly) {
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
  const vx::test::VirtualDisplay display("1400x900x24");
  if (display.name().empty()) GTEST_SKIP() << "Xvfb could not start";
  TempFolder dir;
  // Under the sanitizers, the leak check stays off for the program: the GL
  // driver it loads keeps allocations past exit that are not ours.
  const std::string script =
      "export DISPLAY=\"$3\"; ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" \"$0\" --db t.db & p=$!; \"$1\" \"$2\" > probe.txt; echo \"probe=$?\" >> probe.txt; "
      "wait $p; echo \"status=$?\" >> probe.txt";
  const Outcome o = vx::test::run_command(
      "sh", {"-c", script, vx::test::program_path(), VX_WINDOW_PROBE, vx::PRODUCT_NAME, display.name()}, dir.path(),
      dir.path() / "home");
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string probe = vx::test::slurp(dir.path() / "probe.txt");
  EXPECT_EQ(probe,
            "size 1280x840\nmin 900x600\nclass com.quelvian.Vantorix\nprobe=0\nstatus=0\n")
      << o.err;
  // The window read its database (creating it) and saved nothing of its own.
  EXPECT_TRUE(fs::exists(dir.path() / "t.db"));
  EXPECT_FALSE(fs::exists(dir.path() / "imgui.ini"));
  EXPECT_FALSE(fs::exists(dir.path() / "imgui_log.txt"));
}

}  // namespace
