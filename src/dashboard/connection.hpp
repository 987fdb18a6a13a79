#pragma once
// One client connection of the dashboard, read and answered on the event
// loop it was given, its handlers one at a time on that loop's thread: the
// head within its deadlines, the checks that refuse a request before its
// body, the body within the budget that all bodies share, the hand-over to
// the serving thread, the answer and the closing.

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "dashboard/memory_budget.hpp"
#include "dashboard/request_queue.hpp"
#include "dashboard/server.hpp"

namespace vx {

// The sockets and timers of the dashboard, each bound to the one io_context
// of its event loop. One thread runs each loop, so a connection's handlers
// never run at once and need no strand (and its socket stays smaller, which
// counts with thousands of connections open).
using DashboardExecutor = boost::asio::io_context::executor_type;
using DashboardSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, DashboardExecutor>;
using DashboardAcceptor = boost::asio::basic_socket_acceptor<boost::asio::ip::tcp, DashboardExecutor>;
using DashboardTimer =
    boost::asio::basic_waitable_timer<std::chrono::steady_clock, boost::asio::wait_traits<std::chrono::steady_clock>,
                                      DashboardExecutor>;

// What every connection of one server shares.
struct ConnectionContext {
  ConnectionContext(std::size_t body_cap, std::size_t answer_cap) : budget(body_cap), answers(answer_cap) {}

  std::uint16_t port = 0;
  ConnectionDeadlines deadlines;
  RequestQueue* queue = nullptr;
  MemoryBudget budget;   // the request bodies'
  MemoryBudget answers;  // the answers being sent
  std::size_t body_max = BODY_MAX;  // the most one body may hold

  // Set once the server stops: no connection starts a new step.
  std::atomic<bool> stopping{false};

  // The connections alive, so that stopping can close them. Each connection
  // adds itself when it starts and takes itself out when it ends, on
  // whatever thread lets it go last: hence the lock.
  std::mutex open_mu;
  std::list<std::weak_ptr<Connection>> open;
};

// Takes over an accepted socket and serves its one request on the socket's
// event loop, its first step set on this thread (`start_here`) or on the
// loop's. `live` counts the loop's connections: one more now, one less when
// this one ends. On the accepting thread (the one that stops the
// connections too).
void start_connection(ConnectionContext& context, DashboardSocket socket, std::atomic<std::size_t>& live,
                      bool start_here);

// Closes every connection that is not sending its answer; those end when
// their answer is sent. Any thread.
void stop_connections(ConnectionContext& context);

}  // namespace vx
