#include "dashboard/server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

#include <httplib.h>

#include "records/text.hpp"

extern char** environ;

namespace vx {

namespace {

constexpr std::string_view LOOPBACK = "127.0.0.1";

// One request waiting for the serving thread.
struct Job {
  std::string method;
  std::string path;
  std::string body;
  std::promise<Answer> answer;
};

// First in, first out; closed when the server stops accepting.
class JobQueue {
 public:
  void push(Job* job) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      jobs_.push_back(job);
    }
    cv_.notify_one();
  }
  // The next job, or null once the queue is closed and empty.
  Job* pop() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
    if (jobs_.empty()) return nullptr;
    Job* job = jobs_.front();
    jobs_.pop_front();
    return job;
  }
  void close() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job*> jobs_;
  bool closed_ = false;
};

void put_answer(httplib::Response& res, const Answer& a) {
  res.status = a.status;
  res.set_content(a.body, a.content_type.c_str());
  if (a.content_disposition) res.set_header("Content-Disposition", *a.content_disposition);
}

// SO_REUSEADDR only: a second server on the same port must fail to bind.
void reuse_address_only(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

bool host_allowed(std::string_view host_lower, std::uint16_t port) {
  const std::string p = std::to_string(port);
  return host_lower == "127.0.0.1:" + p || host_lower == "localhost:" + p;
}

bool json_content_type(std::string_view type_lower) { return type_lower.starts_with("application/json"); }

std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

struct DashboardServer::Impl {
  httplib::Server http;
  std::uint16_t port = 0;
  JobQueue queue;
  std::atomic<bool> run_started{false};
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> listener_done{false};

  // Hands the request to the serving thread and waits for its answer.
  Answer submit(std::string method, std::string_view path, std::string body) {
    Job job{std::move(method), std::string(path), std::move(body), {}};
    std::future<Answer> answer = job.answer.get_future();
    queue.push(&job);
    return answer.get();
  }

  void install() {
    http.set_socket_options(reuse_address_only);
    // One request per connection: a refused request's unread body must never
    // be taken for a next request on the same connection.
    http.set_keep_alive_max_count(1);

    // The checks run before any body is read.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      // Answers go out as they are: compressing them for a client on the same
      // machine gains nothing, and the library's brotli (at its highest
      // quality) would add a quarter of a second to every home answer. The
      // request object is the server's own mutable one, handed over as const.
      const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
      // A body is routed as sent: the library would otherwise inflate one
      // that declares a gzip, deflate or brotli Content-Encoding.
      const_cast<httplib::Request&>(req).headers.erase("Content-Encoding");
      // Every answer is sent whole with the router's status: the library
      // would cut it to a requested byte range (keeping the status 200) or
      // replace it by a 416.
      const_cast<httplib::Request&>(req).headers.erase("Range");
      const_cast<httplib::Request&>(req).ranges.clear();
      const std::string_view path = target_path(req.target);
      if (!host_allowed(text::ascii_lower(req.get_header_value("Host")), port)) {
        put_answer(res, error_response(403, HOST_REFUSED));
        return httplib::Server::HandlerResponse::Handled;
      }
      if (req.method == "POST") {
        if (!json_content_type(text::ascii_lower(req.get_header_value("Content-Type")))) {
          put_answer(res, error_response(403, JSON_REQUIRED));
          return httplib::Server::HandlerResponse::Handled;
        }
        // A POST that announces no body has an empty one; the library would
        // otherwise read on until the client closes or its read times out.
        if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
          put_answer(res, submit("POST", path, std::string()));
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;  // the POST handler reads the body
      }
      // Every other method is routed without its body, in its turn behind the
      // requests before it (the router answers 404 to all but GET).
      put_answer(res, submit(req.method, path, std::string()));
      return httplib::Server::HandlerResponse::Handled;
    });

    // Any path: routing is on the raw target, not on the decoded path these
    // patterns would see.
    static const char* const ANY = R"([\s\S]*)";
    http.Post(ANY, [this](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& content) {
      std::string body;
      // A read error ends the reading; what was read is routed.
      content([&](const char* data, std::size_t size) {
        body.append(data, size);
        return true;
      });
      put_answer(res, submit("POST", target_path(req.target), text::to_valid_utf8(body)));
    });
  }
};

DashboardServer::DashboardServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DashboardServer::~DashboardServer() = default;

Result<std::unique_ptr<DashboardServer>> DashboardServer::listen(std::uint16_t port) {
  auto impl = std::make_unique<Impl>();
  impl->install();
  errno = 0;
  // Port 0 takes any free port; the one bound, or 0 after a failure.
  const int bound = port == 0 ? impl->http.bind_to_any_port(std::string(LOOPBACK))
                              : (impl->http.bind_to_port(std::string(LOOPBACK), port) ? port : 0);
  if (bound <= 0) {
    const int err = errno;
    return fail(AuditError::message(err != 0 ? IoError::from_errno(err).text() : "bind failed"));
  }
  impl->port = static_cast<std::uint16_t>(bound);
  return std::unique_ptr<DashboardServer>(new DashboardServer(std::move(impl)));
}

std::uint16_t DashboardServer::port() const { return impl_->port; }

std::string DashboardServer::address() const { return std::string(LOOPBACK) + ":" + std::to_string(impl_->port); }

void DashboardServer::run(DashboardState state) {
  SharedDashboard shared{{}, std::move(state)};
  impl_->run_started = true;
  std::thread listener([this] {
    if (!impl_->stop_requested) impl_->http.listen_after_bind();
    impl_->listener_done = true;
    impl_->queue.close();
  });
  while (Job* job = impl_->queue.pop()) {
    job->answer.set_value(answer_request(shared, job->method, job->path, job->body));
  }
  listener.join();
}

void DashboardServer::stop() {
  impl_->stop_requested = true;
  if (!impl_->run_started) return;
  // The server can only be stopped once it is accepting.
  while (!impl_->http.is_running() && !impl_->listener_done) std::this_thread::yield();
  impl_->http.stop();
}

void open_in_browser(const std::string& url) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A clean signal state for the launcher: nothing blocked, and SIGPIPE back
  // to its default (the HTTP server ignores it in this process).
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program = "xdg-open";
  std::string arg = url;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  // Reaped in the background so that it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

Status<> serve_dashboard(Store store, HttpClient client, std::uint16_t port) {
  auto server = DashboardServer::listen(port);
  if (!server) return fail(server.error());
  const std::string url = "http://" + (*server)->address();
  std::cout << "Vantorix \u2014 dashboard local " << url << "\n"
            << "Les donn\u00e9es restent sur cette machine. Ctrl+C pour arr\u00eater.\n"
            << std::flush;
  std::fflush(stdout);
  open_in_browser(url);
  (*server)->run(DashboardState{std::move(store), std::move(client)});
  return {};
}

}  // namespace vx
