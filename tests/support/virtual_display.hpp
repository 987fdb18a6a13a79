#pragma once
// An X server (Xvfb) on a display number of its own, for the life of the
// object: every test that needs a display starts it here.
//
// The server's key repeat is off. The tests send each key's press and
// release at once; on a busy machine the release can reach the server late,
// and with repeat on the server would type the held key again (a doubled
// letter in a saved field).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vx::test {

class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& screen = "1600x1000x24") {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      // -r: no key repeat.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             "-noreset", "-r", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", or empty when the server could not start.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace vx::test
