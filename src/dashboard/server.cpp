#include "dashboard/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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

// Sent with every answer, whatever its status, the library's own included:
// no other origin may show the dashboard in a frame, or load one of its
// answers as a script, style or image and learn from its success or failure.
const httplib::Headers& guard_headers() {
  static const httplib::Headers headers = {
      {"X-Frame-Options", "DENY"},
      {"Content-Security-Policy", "frame-ancestors 'none'"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"X-Content-Type-Options", "nosniff"},
  };
  return headers;
}

// Connections. Until its head is complete, every connection waits on one
// thread that watches them all (Front), so that a silent or slow client holds
// no thread; a complete request goes to a reader thread (ReaderPool), which
// hands it to the library and waits for the serving thread's answer.

using Clock = std::chrono::steady_clock;

// How long a new connection may stay silent before it is closed unanswered
// (browsers open connections ahead of need and may never use them).
constexpr std::chrono::milliseconds FIRST_BYTE_WAIT{2000};
// How long the whole head (request line and headers) may take from the
// connection's acceptance.
constexpr std::chrono::milliseconds HEAD_DEADLINE{10000};
// Head bytes read ahead at most; a longer head is cut there, which the
// library answers as oversized.
constexpr std::size_t HEAD_MAX = 256 * 1024;
// Readers at most; past that, complete requests wait for a reader in arrival
// order.
constexpr std::size_t MAX_READERS = 1024;
// A reader left without a connection this long ends.
constexpr std::chrono::seconds READER_IDLE_END{10};

// Request headers the library must not see: it would compress answers for
// Accept-Encoding, inflate bodies that declare a Content-Encoding, and cut
// answers to a Range (or replace them by a 416). Answers go out whole and
// uncompressed (compressing for a client on the same machine gains nothing,
// and the library's brotli at its highest quality would add a quarter of a
// second to every home answer); bodies are routed as sent.
bool dropped_header(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string name = text::ascii_lower(line.substr(0, colon));
  return name == "accept-encoding" || name == "content-encoding" || name == "range";
}

// poll() on one socket for `events`, retried when interrupted; whether the
// socket became ready within `ms` milliseconds.
bool wait_for(socket_t sock, short events, int ms) {
  pollfd p{sock, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, ms);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

// One accepted connection as the library reads it: the head, read ahead by
// take() without the dropped headers, then the socket itself. Only the read
// side is ever watched for the end of the connection, so a client that shut
// its sending side after its request still receives the answer. Closes the
// socket when destroyed.
class Connection final : public httplib::Stream {
 public:
  Connection(socket_t sock, int read_wait_ms, int write_wait_ms)
      : sock_(sock), read_wait_ms_(read_wait_ms), write_wait_ms_(write_wait_ms) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() override {
    ::shutdown(sock_, SHUT_RDWR);
    ::close(sock_);
  }

  // What take() found.
  enum class Head {
    More,     // the head goes on: wait for more
    Ready,    // the library can read the request: the head is complete, the
              // client stopped sending, or the head reached HEAD_MAX bytes
    Nothing,  // the client left without sending anything
  };

  // Reads what the client has sent so far, without waiting.
  Head take() {
    std::array<char, 16384> buf;
    for (;;) {
      const ssize_t n = ::recv(sock_, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Head::More;
      if (n <= 0) {
        // The client closed (or reset) before the head ended: the library
        // answers what came, if anything did.
        after_ = n == 0 ? After::End : After::Failure;
        return ahead_.empty() ? Head::Nothing : Head::Ready;
      }
      ahead_.append(buf.data(), static_cast<std::size_t>(n));
      if (head_complete()) {
        after_ = After::Socket;
        drop_headers();
        return Head::Ready;
      }
      if (ahead_.size() >= HEAD_MAX) {
        after_ = After::End;
        return Head::Ready;
      }
    }
  }
  // Whether any byte came.
  bool started() const { return !ahead_.empty(); }
  // The head ran out of time: past what came, the library sees its read
  // fail, as on a read time-out.
  void time_out() { after_ = After::Failure; }

  bool is_readable() const override {
    return pos_ < ahead_.size() || (after_ == After::Socket && wait_for(sock_, POLLIN, read_wait_ms_));
  }
  bool is_writable() const override { return wait_for(sock_, POLLOUT, write_wait_ms_); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ < ahead_.size()) {
      const std::size_t n = std::min(size, ahead_.size() - pos_);
      std::memcpy(ptr, ahead_.data() + pos_, n);
      pos_ += n;
      return static_cast<ssize_t>(n);
    }
    if (after_ == After::End) return 0;
    if (after_ == After::Failure || !wait_for(sock_, POLLIN, read_wait_ms_)) return -1;
    for (;;) {
      const ssize_t n = ::recv(sock_, ptr, size, 0);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      if (!is_writable()) return -1;
      const ssize_t n = ::send(sock_, ptr + done, size - done, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return -1;
      }
      done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(::getsockname, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  // What the library reads once the bytes read ahead are used up.
  enum class After {
    Socket,   // the head is complete: the body (if any) from the socket
    End,      // the end of the request
    Failure,  // a failed read
  };

  // Whether the bytes read ahead hold all the head the library will read:
  // lines end at "\n", as the library reads them, and the head ends with the
  // first line "\r\n" after the request line, or with a request line that
  // does not end in "\r\n" (refused at once). Sets head_end_.
  bool head_complete() {
    for (std::size_t nl; (nl = ahead_.find('\n', scan_)) != std::string::npos;) {
      const std::size_t line_start = scan_;
      scan_ = nl + 1;
      const bool crlf = nl > line_start && ahead_[nl - 1] == '\r';
      if (line_start == 0 ? !crlf : crlf && nl == line_start + 1) {
        head_end_ = scan_;
        return true;
      }
    }
    return false;
  }

  // Removes the header lines the library must not see from the head. A line
  // that does not end in "\r\n" is one the library skips, and stays.
  void drop_headers() {
    std::string kept;
    kept.reserve(ahead_.size());
    std::size_t pos = 0;
    while (pos < head_end_) {
      const std::size_t end = ahead_.find('\n', pos) + 1;
      const std::string_view line(ahead_.data() + pos, end - pos);
      // The request line (at 0) is always kept.
      if (pos == 0 || !line.ends_with("\r\n") || !dropped_header(line)) kept.append(line);
      pos = end;
    }
    kept.append(ahead_, head_end_);
    ahead_ = std::move(kept);
  }

  using NameOf = int (*)(int, sockaddr*, socklen_t*);
  void address_of(NameOf name_of, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (name_of(sock_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      port = ntohs(in->sin_port);
    } else if (a.ss_family == AF_INET6) {
      const auto* in = reinterpret_cast<const sockaddr_in6*>(&a);
      ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
      port = ntohs(in->sin6_port);
    }
    ip = text;
  }

  socket_t sock_;
  int read_wait_ms_;
  int write_wait_ms_;
  std::string ahead_;  // read ahead: the head, and whatever came with it
  std::size_t pos_ = 0;
  std::size_t scan_ = 0;  // where the next line to look at starts
  std::size_t head_end_ = 0;
  After after_ = After::Failure;
};

// The complete requests, each on a thread of its own while the library reads
// its body and it waits for its answer: a reader is started whenever every
// reader is busy, up to MAX_READERS, and ends after READER_IDLE_END without
// work. shutdown() runs the tasks still queued.
class ReaderPool final : public httplib::TaskQueue {
 public:
  ReaderPool() = default;
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;
  ~ReaderPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::vector<std::thread> ended;
    std::function<void()> inline_task;
    {
      std::lock_guard<std::mutex> lock(mu_);
      tasks_.push_back(std::move(fn));
      ended.swap(ended_);
      bool started = false;
      if (idle_ < tasks_.size() && readers_.size() < MAX_READERS) {
        try {
          std::thread t([this] { work(); });
          const auto id = t.get_id();
          readers_.emplace(id, std::move(t));
          started = true;
        } catch (const std::system_error&) {
          // No thread to be had now: a running reader takes the task later,
          // or, when there is none, the caller runs it.
          if (readers_.empty()) {
            inline_task = std::move(tasks_.back());
            tasks_.pop_back();
          }
        }
      }
      if (!started) cv_.notify_one();
    }
    for (auto& t : ended) t.join();
    if (inline_task) inline_task();
  }

  void shutdown() override {
    std::unique_lock<std::mutex> lock(mu_);
    closing_ = true;
    cv_.notify_all();
    done_.wait(lock, [&] { return readers_.empty(); });
    std::vector<std::thread> ended;
    ended.swap(ended_);
    lock.unlock();
    for (auto& t : ended) t.join();
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      ++idle_;
      const bool woken = cv_.wait_for(lock, READER_IDLE_END, [&] { return closing_ || !tasks_.empty(); });
      --idle_;
      if (!woken || tasks_.empty()) break;
      std::function<void()> fn = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      fn();
      fn = nullptr;
      lock.lock();
    }
    // Handed over to be joined by the next enqueue() or by shutdown().
    auto self = readers_.find(std::this_thread::get_id());
    ended_.push_back(std::move(self->second));
    readers_.erase(self);
    if (readers_.empty()) done_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_;
  std::deque<std::function<void()>> tasks_;
  std::map<std::thread::id, std::thread> readers_;
  std::vector<std::thread> ended_;
  std::size_t idle_ = 0;
  bool closing_ = false;
};

// The library's task queue, made the front of the server: the library's
// accepting thread hands each new connection to admit() (see HttpServer);
// one thread watches every connection whose head is not complete yet, reads
// what comes without waiting, and enforces FIRST_BYTE_WAIT and HEAD_DEADLINE;
// each complete request goes to `serve` on a reader of the pool.
class Front final : public httplib::TaskQueue {
 public:
  using Serve = std::function<void(Connection&)>;

  Front(Serve serve, int read_wait_ms, int write_wait_ms)
      : serve_(std::move(serve)), read_wait_ms_(read_wait_ms), write_wait_ms_(write_wait_ms) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    watcher_ = std::thread([this] { watch(); });
  }
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;
  ~Front() override {
    shutdown();
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  // The library's task for an accepted connection calls admit() and returns.
  void enqueue(std::function<void()> fn) override { fn(); }

  // Closes the connections whose head is not complete, then lets the readers
  // finish the requests they hold.
  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    wake();
    if (watcher_.joinable()) watcher_.join();
    readers_.shutdown();
  }

  void admit(socket_t sock) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!stopping_) {
        arriving_.push_back(sock);
        sock = INVALID_SOCKET;
      }
    }
    if (sock != INVALID_SOCKET) {
      ::close(sock);
      return;
    }
    wake();
  }

 private:
  struct Waiting {
    std::unique_ptr<Connection> conn;
    Clock::time_point first_byte_by;
    Clock::time_point head_by;
  };

  void wake() {
    const char c = 0;
    while (::write(wake_[1], &c, 1) < 0 && errno == EINTR) {
    }
  }

  void dispatch(std::unique_ptr<Connection> conn) {
    std::shared_ptr<Connection> shared(std::move(conn));
    readers_.enqueue([this, shared] { serve_(*shared); });
  }

  void watch() {
    std::vector<Waiting> waiting;
    std::vector<Waiting> kept;
    std::vector<pollfd> polls;
    for (;;) {
      const auto now = Clock::now();
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_) break;
        for (const socket_t sock : arriving_) {
          waiting.push_back({std::make_unique<Connection>(sock, read_wait_ms_, write_wait_ms_), now + FIRST_BYTE_WAIT,
                             now + HEAD_DEADLINE});
        }
        arriving_.clear();
      }
      // Deadlines: a silent connection is closed; a head that is late is
      // handed on as it is.
      kept.clear();
      std::optional<Clock::time_point> next;
      for (auto& w : waiting) {
        if (!w.conn->started() && now >= w.first_byte_by) continue;
        if (now >= w.head_by) {
          w.conn->time_out();
          dispatch(std::move(w.conn));
          continue;
        }
        const auto by = w.conn->started() ? w.head_by : w.first_byte_by;
        next = next ? std::min(*next, by) : by;
        kept.push_back(std::move(w));
      }
      waiting.swap(kept);

      polls.assign(1, pollfd{wake_[0], POLLIN, 0});
      for (const auto& w : waiting) polls.push_back({w.conn->socket(), POLLIN, 0});
      int timeout = -1;
      if (next) {
        timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*next - now).count());
      }
      if (::poll(polls.data(), polls.size(), timeout) < 0 && errno != EINTR) break;
      if (polls[0].revents != 0) {
        char drain[256];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
      }
      kept.clear();
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (polls[i + 1].revents == 0) {
          kept.push_back(std::move(waiting[i]));
          continue;
        }
        switch (waiting[i].conn->take()) {
          case Connection::Head::More:
            kept.push_back(std::move(waiting[i]));
            break;
          case Connection::Head::Ready:
            dispatch(std::move(waiting[i].conn));
            break;
          case Connection::Head::Nothing:
            break;
        }
      }
      waiting.swap(kept);
    }
    // Stopping: the connections still waiting end unanswered.
    std::lock_guard<std::mutex> lock(mu_);
    for (const socket_t sock : arriving_) ::close(sock);
    arriving_.clear();
  }

  Serve serve_;
  int read_wait_ms_;
  int write_wait_ms_;
  int wake_[2] = {-1, -1};
  std::mutex mu_;
  std::vector<socket_t> arriving_;
  bool stopping_ = false;
  std::thread watcher_;
  ReaderPool readers_;
};

// The library's server behind Front, one request per connection.
class HttpServer final : public httplib::Server {
 public:
  HttpServer() {
    new_task_queue = [this] {
      // One request per connection: whatever follows it (a refused
      // request's unread body above all) is never taken for a request.
      auto* front = new Front(
          [this](Connection& conn) {
            bool closed = false;
            process_request(conn, true, closed, nullptr);
          },
          static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
          static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
      front_ = front;
      return front;
    };
  }

  // The listening socket's backlog, once bound: the library listens with a
  // backlog of 5, and connections past it would wait for the client's SYN
  // retries (seconds) or be refused.
  bool widen_backlog() { return ::listen(svr_sock_, SOMAXCONN) == 0; }

 private:
  // Run by Front::enqueue on the accepting thread.
  bool process_and_close_socket(socket_t sock) override {
    front_->admit(sock);
    return true;
  }

  Front* front_ = nullptr;
};

}  // namespace

bool host_allowed(std::string_view host_lower, std::uint16_t port) {
  const std::string p = std::to_string(port);
  return host_lower == "127.0.0.1:" + p || host_lower == "localhost:" + p;
}

bool json_content_type(std::string_view type_lower) { return type_lower.starts_with("application/json"); }

std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

struct DashboardServer::Impl {
  HttpServer http;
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
    http.set_default_headers(guard_headers());

    // The checks run before any body is read. Accept-Encoding,
    // Content-Encoding and Range never reach here (see dropped_header).
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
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
  if (!impl->http.widen_backlog()) {
    const int err = errno;
    return fail(AuditError::message(IoError::from_errno(err).text()));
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
