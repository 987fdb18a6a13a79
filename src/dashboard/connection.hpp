#pragma once
// One client connection of the dashboard, read and answered on the I/O
// thread: the head within its deadlines, the checks that refuse a request
// before its body, the body, the hand-over to the serving thread, the answer
// and the closing.

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "dashboard/request_queue.hpp"
#include "dashboard/server.hpp"

namespace vx {

// The sockets and timers of the dashboard, bound to its one io_context
// (smaller than those that may run on any executor, which counts with
// thousands of connections open).
using DashboardSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, boost::asio::io_context::executor_type>;
using DashboardAcceptor =
    boost::asio::basic_socket_acceptor<boost::asio::ip::tcp, boost::asio::io_context::executor_type>;
using DashboardTimer =
    boost::asio::basic_waitable_timer<std::chrono::steady_clock, boost::asio::wait_traits<std::chrono::steady_clock>,
                                      boost::asio::io_context::executor_type>;

// What every connection of one server shares.
struct ConnectionContext {
  std::uint16_t port = 0;
  ConnectionDeadlines deadlines;
  RequestQueue* queue = nullptr;

  // Set on the I/O thread once the server stops: no connection starts a new
  // step.
  bool stopping = false;

  // The connections alive, so that stopping can close them. A connection
  // whose request is dropped may end on the serving thread: hence the lock.
  std::mutex open_mu;
  std::unordered_set<Connection*> open;
};

// Takes over an accepted socket and serves its one request. I/O thread.
void start_connection(ConnectionContext& context, DashboardSocket socket);

// Closes every connection that is not sending its answer; those end when
// their answer is sent. I/O thread.
void stop_connections(ConnectionContext& context);

}  // namespace vx
