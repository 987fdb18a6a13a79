#pragma once
// The fixture site served inside a network and mount namespace of its own
// (unshare -n -m), and a script run there against it with the unmodified
// program and its production guard. The namespace's loopback carries a
// public test address, a bind-mounted hosts file names site.example at that
// address, and the static site server answers there on port 80; no traffic
// can leave the namespace. Where namespaces cannot be made (no privilege, a
// missing tool), the harness says why so that the tests can skip.
//
// The script sources "$NAMESPACE_LIB" (site_namespace.sh, next to this file)
// to bring the namespace and the site up; its steps leave their results
// under work()/out. Needs VX_SOURCE_DIR, VX_BINARY_DIR and VX_SITE_SERVER.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/program.hpp"

namespace vx::test {

class SiteNamespace {
 public:
  // Checks that unshare, ip, mount and `extra_tools` are installed and that a
  // namespace can be made, then lays out a fresh folder: site/ (a copy of
  // `site`, which the script may change) and hosts.
  explicit SiteNamespace(const std::vector<std::string>& extra_tools = {},
                         const fs::path& site = VX_SOURCE_DIR "/tests/cli/namespace/site") {
    const fs::path w = work_.path();
    std::vector<std::string> tools = {"unshare", "ip", "mount"};
    tools.insert(tools.end(), extra_tools.begin(), extra_tools.end());
    std::string check;
    std::string names;
    for (std::size_t i = 0; i < tools.size(); ++i) {
      check += (i == 0 ? "command -v " : " && command -v ") + tools[i];
      names += (i == 0 ? "" : i + 1 == tools.size() ? " or " : ", ") + tools[i];
    }
    if (run_command("bash", {"-c", check}, w).status != 0) {
      skip_reason_ = names + " is not installed";
      return;
    }
    const Outcome probe = run_command("unshare", {"-n", "-m", "true"}, w);
    if (probe.status != 0) {
      skip_reason_ = "cannot make a network namespace here (unshare -n -m needs root): " + probe.err;
      return;
    }
    fs::copy(site, w / "site", fs::copy_options::recursive);
    spit(w / "hosts", "127.0.0.1 localhost\n93.184.216.34 site.example\n");
  }

  // Why the namespace cannot be made, or "" when it can.
  const std::string& skip_reason() const { return skip_reason_; }

  const fs::path& work() const { return work_.path(); }
  fs::path out_dir() const { return work_.path() / "out"; }

  // Runs `script` with bash inside the namespace, in work(), with VX (the
  // program), SITE_SERVER, WORK, NAMESPACE_LIB and `extra_env` in its
  // environment. `logs` names the files of out_dir() that tell, besides the
  // site server's errors, why the script failed.
  void run(const fs::path& script, const std::vector<std::string>& extra_env = {},
           const std::vector<std::string>& logs = {}) {
    std::vector<std::string> env = {"VX=" + program_path(), std::string("SITE_SERVER=") + VX_SITE_SERVER,
                                    "WORK=" + work().string(),
                                    "NAMESPACE_LIB=" VX_SOURCE_DIR "/tests/support/site_namespace.sh"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    script_ = run_command("unshare", {"-n", "-m", "bash", script.string()}, work(), {}, env);
    logs_ = {"server.err"};
    logs_.insert(logs_.end(), logs.begin(), logs.end());
  }

  // The script's outcome, once run.
  const std::optional<Outcome>& script() const { return script_; }
  // The script's output and its logs, to show when it failed.
  std::string trouble() const {
    std::string text = script_ ? script_->out + script_->err : "";
    for (const auto& log : logs_) text += slurp(out_dir() / log);
    return text;
  }

  // The moment the script's step `name` began, on the clock of the server's
  // log: no request of the step reached the server before it.
  long step_start(const std::string& name) const { return std::stol(slurp(out_dir() / (name + ".t0"))); }

  // The requests the site server logged during the script's step `name`:
  // (ms, path).
  std::vector<std::pair<long, std::string>> requests_of(const std::string& name) const {
    const long start = std::stol(slurp(out_dir() / (name + ".logstart")));
    const long end = std::stol(slurp(out_dir() / (name + ".logend")));
    std::istringstream in(slurp(out_dir() / "requests.log"));
    std::vector<std::pair<long, std::string>> lines;
    std::string line;
    for (long i = 0; std::getline(in, line); ++i) {
      if (i < start || i >= end) continue;
      const auto blank = line.find(' ');
      lines.emplace_back(std::stol(line.substr(0, blank)), line.substr(blank + 1));
    }
    return lines;
  }

 private:
  TempFolder work_;
  std::string skip_reason_;
  std::optional<Outcome> script_;
  std::vector<std::string> logs_;
};

// A suite whose tests all read the results of one scenario, run once: the
// suite's own SetUpTestSuite makes site_ and runs its script. Every test
// skips where the namespace cannot be made and fails where the script did.
template <class Suite>
class SiteNamespaceSuite : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { site_.reset(); }

  void SetUp() override {
    ASSERT_NE(site_, nullptr);
    if (!site_->skip_reason().empty()) GTEST_SKIP() << site_->skip_reason();
    ASSERT_TRUE(site_->script().has_value());
    ASSERT_EQ(site_->script()->status, 0) << site_->trouble();
  }

  static fs::path out_dir() { return site_->out_dir(); }
  static fs::path work() { return site_->work(); }

  static inline std::unique_ptr<SiteNamespace> site_;
};

}  // namespace vx::test
