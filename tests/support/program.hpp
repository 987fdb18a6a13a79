#pragma once
// Runs the built program (or another command) as a child process with its
// standard streams captured, in a chosen folder and environment.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

namespace vx::test {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string program_path() { return VX_BINARY_DIR "/vantorix"; }

// A fresh temporary folder, removed at the end of the test.
using TempFolder = TempDir;

// Starts `binary` (looked up in PATH when it has no slash) with `args` in
// `cwd` and exactly the environment `env` ("NAME=value"), standard input
// closed and standard output and error written to `out_file` and `err_file`.
// The child's id, or -1 when it cannot start.
inline pid_t spawn_program(const std::string& binary, const std::vector<std::string>& args, const fs::path& cwd,
                           const std::vector<std::string>& env, const fs::path& out_file, const fs::path& err_file) {
  std::vector<std::string> storage = {binary};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_storage = env;
  std::vector<char*> envp;
  for (auto& s : env_storage) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The exit status of a child from its wait status: 128 plus the signal's
// number when a signal ended it.
inline int exit_status(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus); }

// Runs `binary` (looked up in PATH when it has no slash) with `args` in `cwd`,
// standard input closed. The environment is the test's own with HOME set to
// `home` (when not empty), the data folder variable and proxy settings
// removed, and `extra_env` ("NAME=value") added.
inline Outcome run_command(const std::string& binary, const std::vector<std::string>& args, const fs::path& cwd,
                           const fs::path& home = {}, const std::vector<std::string>& extra_env = {}) {
  const fs::path out_file = cwd / ".stdout";
  const fs::path err_file = cwd / ".stderr";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "XDG_DATA_HOME" || name.ends_with("_proxy") || name.ends_with("_PROXY")) continue;
    if (name == "HOME" && !home.empty()) continue;
    env.push_back(entry);
  }
  if (!home.empty()) env.push_back("HOME=" + home.string());
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  const pid_t pid = spawn_program(binary, args, cwd, env, out_file, err_file);
  Outcome o;
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << binary;
    return o;
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  o.status = exit_status(wstatus);
  o.out = slurp(out_file);
  o.err = slurp(err_file);
  std::error_code ec;
  fs::remove(out_file, ec);
  fs::remove(err_file, ec);
  return o;
}

// Runs the program in `cwd` with HOME at `cwd`/home.
inline Outcome run_program(const std::vector<std::string>& args, const fs::path& cwd) {
  return run_command(program_path(), args, cwd, cwd / "home");
}

}  // namespace vx::test
