#pragma once
// The fixture pages of the tests and benchmarks (a realistic article, a
// 200-page site, the blog posts as separate files), written by
// tests/support/fixture_pages.py.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vx::test {

// Writes the fixture pages into `dir` unless it already holds them. The pages
// are written into a scratch folder beside `dir` and moved into place in one
// step, so that processes doing this at the same time never see a half-written
// folder. Returns an empty text on success, else what went wrong.
inline std::string make_fixture_pages(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  if (fs::exists(dir / "page" / "article.html") && fs::exists(dir / "site" / "index.html")) return {};
  const fs::path script = fs::path(VX_SOURCE_DIR) / "tests" / "support" / "fixture_pages.py";
  const fs::path scratch = dir.string() + ".tmp-" + std::to_string(::getpid());
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(dir.parent_path(), ec);
  const std::string cmd = "python3 '" + script.string() + "' '" + scratch.string() + "' > /dev/null";
  if (std::system(cmd.c_str()) != 0) {
    fs::remove_all(scratch, ec);
    return "cannot write the fixture pages with " + script.string();
  }
  fs::rename(scratch, dir, ec);
  if (ec) {
    // Another process got there first: its folder is as good as ours.
    fs::remove_all(scratch, ec);
    if (!fs::exists(dir / "page" / "article.html")) return "cannot move the fixture pages to " + dir.string();
  }
  return {};
}

}  // namespace vx::test
