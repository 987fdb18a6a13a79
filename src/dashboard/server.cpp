#include "dashboard/server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dashboard/connection.hpp"
#include "dashboard/request_queue.hpp"

namespace vx {

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

constexpr std::string_view LOOPBACK = "127.0.0.1";

// How long accepting pauses after a failure (no file descriptor left, a
// connection aborted before it was taken) before it tries again.
constexpr std::chrono::milliseconds ACCEPT_RETRY{50};
// How many waiting connections one turn of the acceptor takes at most.
constexpr int ACCEPT_BATCH = 256;
// How many connections a loop is given before the next ones go elsewhere.
// A few clients then share the accepting loop's thread, as they would a
// single-threaded server's, instead of each request waking other sleeping
// threads; a flood of connections spreads over the other loops, and the
// accepting thread never has more than this many of its own to serve.
constexpr std::size_t LOOP_FILL = 8;

// Routes one request; whatever the routing throws is answered 500 like an
// error of the router, and the server goes on.
Answer answer_safely(const RequestRouter& route, SharedDashboard& shared, const PendingRequest& request) {
  try {
    if (route) return route(shared, request.method, request.path, request.body);
    return answer_request(shared, request.method, request.path, request.body);
  } catch (const std::exception& e) {
    return error_response(500, e.what());
  } catch (...) {
    return error_response(500, "exception");
  }
}

// Runs I/O handlers until no work is left. A handler that throws loses its
// connection only: the others go on.
void run_io(net::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (...) {
    }
  }
}

// The I/O threads: a few, whatever the number of connections, so that
// accepting goes on while the other threads read and write.
unsigned io_thread_count() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }

// The soft limit on open files raised to the hard one: each connection
// takes one.
void raise_open_file_limit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max) return;
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace

bool host_allowed(std::string_view host_lower, std::uint16_t port) {
  const std::string p = std::to_string(port);
  return host_lower == "127.0.0.1:" + p || host_lower == "localhost:" + p;
}

bool json_content_type(std::string_view type_lower) { return type_lower.starts_with("application/json"); }

std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

// Members in this order: the requests and the connections' context outlive
// the I/O objects, which go before their io_context.
struct DashboardServer::Impl {
  Impl(std::size_t body_cap, std::size_t answer_cap) : context(body_cap, answer_cap) {}

  RequestQueue queue;
  ConnectionContext context;
  RequestRouter route;
  // The connections' I/O, on a few threads: one event loop each, run by its
  // one thread, so that the threads do not contend for one set of watched
  // descriptors and a connection's handlers never run at once.
  struct Loop {
    // Its connections alive; before the loop, which may end the last ones.
    std::atomic<std::size_t> live{0};
    net::io_context io{1};
    // Keeps the loop's thread running until the server stops.
    net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};

    // The loop's descriptors (its event queue, wake-up and timer), which
    // the library makes with the first socket or timer, made now: on the
    // accepting thread, with no descriptor left, their failure would come
    // in the middle of taking a connection. Throws when they cannot be made.
    void prepare() {
      const DashboardSocket socket(io.get_executor());
      const DashboardTimer timer(io.get_executor());
    }
  };
  std::vector<std::unique_ptr<Loop>> loops;
  // The other loop being given connections (0 before one is chosen). The
  // accepting thread's.
  std::size_t filling = 0;
  // Accepting, on the first loop: its thread takes the connections and
  // serves a few of them, at most LOOP_FILL, so that no work of the
  // connections, however much a flood of them makes, delays taking the
  // next one for long. Made with the loops, and gone before them.
  std::optional<DashboardAcceptor> acceptor;
  std::optional<DashboardTimer> accept_retry;

  ~Impl() { queue.clear(); }

  // Throws when a loop cannot be made.
  void make_loops() {
    for (unsigned i = 0; i < io_thread_count(); ++i) {
      loops.push_back(std::make_unique<Loop>());
      loops.back()->prepare();
    }
    acceptor.emplace(loops.front()->io.get_executor());
    accept_retry.emplace(loops.front()->io.get_executor());
  }

  // The loop of the next connection: the accepting one while it holds
  // fewer than LOOP_FILL connections; else one of the others, filled in
  // turn to LOOP_FILL before the least loaded of them is taken. On the
  // accepting thread.
  Loop& next_loop() {
    const auto live = [this](std::size_t i) { return loops[i]->live.load(std::memory_order_relaxed); };
    if (live(0) < LOOP_FILL) return *loops.front();
    if (filling == 0 || live(filling) >= LOOP_FILL) {
      filling = 1;
      for (std::size_t i = 2; i < loops.size(); ++i) {
        if (live(i) < live(filling)) filling = i;
      }
    }
    return *loops[filling];
  }

  // Accepting goes on whatever fails, until the server stops: nothing
  // thrown while it is re-armed leaves this loop. On the accepting thread.
  void accept() {
    for (;;) {
      if (context.stopping) return;
      try {
        acceptor->async_wait(DashboardAcceptor::wait_read, [this](error_code ec) { on_waiting(ec); });
        return;
      } catch (...) {
      }
      if (retry_accept()) return;
      // Not even the retry could be set: no memory. This thread waits, the
      // others go on.
      std::this_thread::sleep_for(ACCEPT_RETRY);
    }
  }

  // Accepting again after a pause; false when the pause could not be set.
  bool retry_accept() {
    try {
      accept_retry->expires_after(ACCEPT_RETRY);
      accept_retry->async_wait([this](error_code ec) {
        if (!ec) accept();
      });
      return true;
    } catch (...) {
      return false;
    }
  }

  // Connections are waiting: those already there are taken in one turn,
  // without a pass through the event loop for each. The system's accept
  // never blocks on a non-blocking socket (the library's would wait in
  // poll after a connection aborted), and each socket is made unable to
  // reach a child process at once. Any error ends the turn.
  void on_waiting(error_code ec) {
    if (context.stopping) return;
    // A failed wait is taken for a lack of resources.
    int error = ec ? ENOBUFS : 0;
    // A connection that came alone starts here, sparing its loop's thread a
    // wake-up; in a burst, each starts on its loop, so that this thread
    // empties the system's queue of waiting connections sooner (a full one
    // makes new clients wait a second for their connection to be retried).
    int held = -1;
    int taken = 0;
    for (int i = 0; !error && i < ACCEPT_BATCH && !context.stopping; ++i) {
      const int fd = ::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        error = errno;
        break;
      }
      if (held >= 0) take(held, false);
      held = fd;
      ++taken;
    }
    if (held >= 0) take(held, taken == 1);
    // No file descriptor or memory left: a pause before the next try, since
    // the waiting connections would wake this thread again at once. Any
    // other error (nothing left, a connection aborted before it was taken)
    // concerns that connection only.
    if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
      if (!retry_accept()) accept();
      return;
    }
    accept();
  }

  // Hands the accepted descriptor to a loop, the connection started here or
  // on the loop; closes it when that fails.
  void take(int fd, bool start_here) {
    try {
      Loop& loop = next_loop();
      DashboardSocket socket(loop.io.get_executor());
      try {
        socket.assign(tcp::v4(), fd);
      } catch (...) {
        ::close(fd);
        return;
      }
      start_connection(context, std::move(socket), loop.live, start_here);
    } catch (...) {
      // No memory for this connection: it is closed, the next one is taken.
    }
  }

  // On the accepting thread.
  void shut_down() {
    context.stopping = true;
    error_code ignored;
    acceptor->close(ignored);
    accept_retry->cancel();
    stop_connections(context);
    for (auto& loop : loops) loop->work.reset();
  }
};

DashboardServer::DashboardServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DashboardServer::~DashboardServer() = default;

Result<std::unique_ptr<DashboardServer>> DashboardServer::listen(std::uint16_t port, ServerSettings settings) {
  // A client that leaves early must not end the process; the dashboard's
  // writes never raise it, other writers of the process may.
  ::signal(SIGPIPE, SIG_IGN);
  // Every event loop's descriptors, the accepting one's included, are made
  // here: a lack of them fails listening, never accepting later.
  std::unique_ptr<Impl> impl;
  try {
    impl = std::make_unique<Impl>(settings.body_cap, settings.answer_cap);
    impl->make_loops();
  } catch (const boost::system::system_error& e) {
    return fail(AuditError::message(IoError::from_errno(e.code().value()).text()));
  } catch (const std::bad_alloc&) {
    return fail(AuditError::message(IoError::from_errno(ENOMEM).text()));
  }
  auto& acceptor = *impl->acceptor;
  error_code ec;
  acceptor.open(tcp::v4(), ec);
  if (!ec) {
    // Not handed down to the browser launcher or any other child.
    ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
    // SO_REUSEADDR only: a second server on the same port must fail to bind.
    acceptor.set_option(DashboardAcceptor::reuse_address(true), ec);
  }
  if (!ec) acceptor.bind(tcp::endpoint(net::ip::make_address_v4(LOOPBACK), port), ec);
  if (!ec) acceptor.listen(SOMAXCONN, ec);
  // Accepting in turns takes what waits until none is left, without
  // blocking.
  if (!ec) acceptor.non_blocking(true, ec);
  if (ec) return fail(AuditError::message(IoError::from_errno(ec.value()).text()));
  impl->context.port = acceptor.local_endpoint().port();
  impl->context.deadlines = settings.deadlines;
  impl->context.body_max = settings.body_max;
  impl->context.queue = &impl->queue;
  impl->route = std::move(settings.route);
  return std::unique_ptr<DashboardServer>(new DashboardServer(std::move(impl)));
}

std::uint16_t DashboardServer::port() const { return impl_->context.port; }

std::string DashboardServer::address() const { return std::string(LOOPBACK) + ":" + std::to_string(port()); }

void DashboardServer::run(DashboardState state) {
  SharedDashboard shared{{}, std::move(state)};
  Impl& d = *impl_;
  if (!d.queue.closed()) {
    net::post(d.acceptor->get_executor(), [&d] { d.accept(); });
    std::vector<std::thread> threads;
    try {
      for (auto& loop : d.loops) threads.emplace_back([&io = loop->io] { run_io(io); });
    } catch (...) {
      // Without a thread for each loop, nothing could be served.
      d.queue.close();
    }
    while (std::optional<PendingRequest> request = d.queue.pop()) {
      try {
        // The answers being sent filled their budget while this request
        // waited: it is not routed.
        HeldAnswer held = d.context.answers.full()
                              ? HeldAnswer{busy_answer(), {}}
                              : hold_answer(d.context.answers, answer_safely(d.route, shared, *request));
        // Routed: its body's memory is free for the others.
        request->body = std::string();
        request->held.release();
        request->reply.deliver(std::move(held));
      } catch (...) {
        // Not even the error answer could be made: the connection is closed.
      }
    }
    net::post(d.acceptor->get_executor(), [&d] { d.shut_down(); });
    for (auto& t : threads) t.join();
    // The loops left without a thread run here until their work is done.
    for (std::size_t i = threads.size(); i < d.loops.size(); ++i) run_io(d.loops[i]->io);
    d.queue.clear();
  }
  error_code ignored;
  d.acceptor->close(ignored);
}

void DashboardServer::stop() { impl_->queue.close(); }

std::size_t DashboardServer::answers_held() const { return impl_->context.answers.held(); }

Status<> serve_dashboard(Store store, HttpClient client, std::uint16_t port) {
  raise_open_file_limit();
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
