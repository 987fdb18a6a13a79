#include "dashboard/server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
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
// accepting goes on while other threads read and write.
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
  explicit Impl(std::size_t body_cap) : context(body_cap) {}

  RequestQueue queue;
  ConnectionContext context;
  RequestRouter route;
  // The connections' I/O, on a few threads: one event loop each, so that
  // the threads do not contend for one set of watched descriptors, each
  // connection on a strand of the loop it was given, in turn.
  struct Loop {
    net::io_context io{1};
    // Keeps the loop's thread running until the server stops.
    net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
  };
  std::vector<std::unique_ptr<Loop>> loops = make_loops();
  std::size_t next_loop = 0;  // the acceptor's
  // Accepting, on a thread of its own: no work of the connections, however
  // much a flood of them makes, delays taking the next one.
  net::io_context accepting{1};
  net::executor_work_guard<net::io_context::executor_type> accepting_work{accepting.get_executor()};
  DashboardAcceptor acceptor{net::make_strand(accepting.get_executor())};
  DashboardTimer accept_retry{acceptor.get_executor()};

  ~Impl() { queue.clear(); }

  static std::vector<std::unique_ptr<Loop>> make_loops() {
    std::vector<std::unique_ptr<Loop>> made;
    for (unsigned i = 0; i < io_thread_count(); ++i) made.push_back(std::make_unique<Loop>());
    return made;
  }

  // The strand of the next connection, on the loops in turn. On the
  // acceptor's strand.
  DashboardExecutor next_strand() {
    Loop& loop = *loops[next_loop];
    next_loop = (next_loop + 1) % loops.size();
    return net::make_strand(loop.io.get_executor());
  }

  // Accepting goes on whatever fails, until the server stops: nothing
  // thrown while it is re-armed leaves this loop. On the acceptor's strand.
  void accept() {
    for (;;) {
      if (context.stopping) return;
      try {
        acceptor.async_accept(next_strand(),
                              [this](error_code ec, DashboardSocket socket) { on_accept(ec, std::move(socket)); });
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
      accept_retry.expires_after(ACCEPT_RETRY);
      accept_retry.async_wait([this](error_code ec) {
        if (!ec) accept();
      });
      return true;
    } catch (...) {
      return false;
    }
  }

  void on_accept(error_code ec, DashboardSocket socket) {
    if (context.stopping) return;
    if (ec) {
      // No file descriptor left, a connection aborted before it was taken:
      // a pause before the next try.
      if (!retry_accept()) accept();
      return;
    }
    take(std::move(socket));
    // The connections already waiting are taken in the same turn, without
    // a pass through the event loop for each.
    for (int i = 0; i < ACCEPT_BATCH && !context.stopping; ++i) {
      error_code more;
      DashboardSocket next = acceptor.accept(next_strand(), more);
      if (more) break;
      take(std::move(next));
    }
    accept();
  }

  void take(DashboardSocket socket) {
    try {
      start_connection(context, std::move(socket));
    } catch (...) {
      // No memory for this connection: it is closed, the next one is taken.
    }
  }

  // On the acceptor's strand.
  void shut_down() {
    context.stopping = true;
    error_code ignored;
    acceptor.close(ignored);
    accept_retry.cancel();
    stop_connections(context);
    for (auto& loop : loops) loop->work.reset();
    accepting_work.reset();
  }
};

DashboardServer::DashboardServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DashboardServer::~DashboardServer() = default;

Result<std::unique_ptr<DashboardServer>> DashboardServer::listen(std::uint16_t port, ServerSettings settings) {
  // A client that leaves early must not end the process; the dashboard's
  // writes never raise it, other writers of the process may.
  ::signal(SIGPIPE, SIG_IGN);
  auto impl = std::make_unique<Impl>(settings.body_cap);
  auto& acceptor = impl->acceptor;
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
    net::post(d.acceptor.get_executor(), [&d] { d.accept(); });
    std::vector<std::thread> threads;
    try {
      threads.emplace_back([&d] { run_io(d.accepting); });
      for (auto& loop : d.loops) threads.emplace_back([&io = loop->io] { run_io(io); });
    } catch (...) {
      // Without a thread for each loop, nothing could be served.
      d.queue.close();
    }
    while (std::optional<PendingRequest> request = d.queue.pop()) {
      try {
        Answer answer = answer_safely(d.route, shared, *request);
        // Routed: its body's memory is free for the others.
        request->body = std::string();
        request->held.release();
        request->reply.deliver(std::move(answer));
      } catch (...) {
        // Not even the error answer could be made: the connection is closed.
      }
    }
    net::post(d.acceptor.get_executor(), [&d] { d.shut_down(); });
    for (auto& t : threads) t.join();
    // The loops left without a thread run here until their work is done.
    if (threads.empty()) run_io(d.accepting);
    for (std::size_t i = threads.empty() ? 0 : threads.size() - 1; i < d.loops.size(); ++i) run_io(d.loops[i]->io);
    d.queue.clear();
  }
  error_code ignored;
  d.acceptor.close(ignored);
}

void DashboardServer::stop() { impl_->queue.close(); }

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
