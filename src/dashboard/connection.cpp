// A connection's steps, one at a time on its loop's thread. Each step has one
// deadline, which the connection's timer enforces by cancelling the step's
// operation; a completion that comes at or past it counts as late, whatever
// it brought (see arm()).
//
//   step       deadline                                  late, or the client gone
//   FirstByte  silence, from the acceptance              closed unanswered
//   Head       silence per read; the head's, from the    closed unanswered
//              acceptance
//   Continue   the stalled-answer one, or the body's     closed
//   Body       silence per read; the body's, from the    what came is routed
//              end of the head
//   Routing    none: the serving thread answers          -
//   Answering  each write within the stalled-answer one, reset (abortive close)
//              the whole answer within the answer's own
//              (10 s + 1 s per MiB), from its first write
//              (the answer's share of the answers' budget
//              is held until it is written whole or the
//              connection ends)
//   Lingering  the linger one, 1 MiB read at most        closed
//
// What the bytes say, and every limit on them, is the request reader's
// (request_reader.hpp): this file moves the bytes and keeps the time.

#include "dashboard/connection.hpp"

#include <fcntl.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dashboard/request_reader.hpp"
#include "records/text.hpp"

namespace vx {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using error_code = beast::error_code;

// What a client may still send after its answer, read and thrown away.
constexpr std::size_t LINGER_MAX = 1024 * 1024;
constexpr std::size_t LINGER_READ = 4096;
// Bytes asked of the socket per read.
constexpr std::size_t READ_SIZE = 16 * 1024;

constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";

// Sent with every answer, whatever its status, the server's own refusals
// included: no other origin may show the dashboard in a frame, or load one of
// its answers as a script, style or image and learn from its success or
// failure.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> GUARD_HEADERS = {{
    {"X-Frame-Options", "DENY"},
    {"Content-Security-Policy", "frame-ancestors 'none'"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
    {"X-Content-Type-Options", "nosniff"},
}};

using Response = http::response<http::string_body>;

Answer bare(std::uint16_t status) {
  Answer a;
  a.status = status;
  return a;
}

// The answer being sent, and its share of the answers' budget.
struct Sending {
  Sending(Response r, MemoryShare s) : response(std::move(r)), serializer(response), share(std::move(s)) {}
  Response response;
  http::response_serializer<http::string_body> serializer;
  MemoryShare share;
};

}  // namespace

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(ConnectionContext& context, DashboardSocket socket, std::atomic<std::size_t>& live)
      : context_(context),
        live_(live),
        executor_(socket.get_executor()),
        socket_(std::move(socket)),
        timer_(executor_) {
    ++live_;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    --live_;
    if (!registered_) return;
    std::lock_guard<std::mutex> lock(context_.open_mu);
    context_.open.erase(entry_);
  }

  // Waits for the first byte without taking any memory for the request.
  // On the connection's loop, or on the accepting thread, which then
  // touches the connection no more once the two waits are set (the timer's
  // first, whose handler uses only what is set before it): from then on
  // only the loop's thread does.
  void start() {
    {
      std::lock_guard<std::mutex> lock(context_.open_mu);
      entry_ = context_.open.insert(context_.open.end(), weak_from_this());
      registered_ = true;
    }
    // After the registration: a server that stops from now on finds this
    // connection; one that stopped before is seen here.
    if (context_.stopping) return finish();
    accepted_ = Clock::now();
    step_ = Step::FirstByte;
    arm(accepted_ + context_.deadlines.silence);
    socket_.async_wait(DashboardSocket::wait_read,
                       [self = shared_from_this()](error_code ec) { self->on_first_byte(ec); });
  }

  // The server stops: the connection ends now, unless its answer is on its
  // way (it ends once sent). On the connection's loop.
  void stop() {
    if (step_ != Step::Answering && step_ != Step::Closed) finish();
  }

  // Any thread.
  DashboardExecutor executor() const { return executor_; }

  // The serving thread's answer. On the connection's loop.
  void answer(HeldAnswer held) {
    if (step_ != Step::Routing) return;
    send(std::move(held.answer), std::move(held.share));
  }

 private:
  enum class Step { FirstByte, Head, Continue, Body, Routing, Answering, Lingering, Closed };

  // The one timer of the connection. It only cancels the pending operation,
  // and whether the step ran out of time is decided by the completion, from
  // the clock: a read that finds bytes already waiting completes before an
  // expired timer's handler gets its turn, however late it is, so a client
  // that sends flat out would never see the timer act.
  //
  // The timer is set once and left alone while the deadline moves later, as
  // it does at nearly every step: when it fires before the deadline of the
  // step then pending, it waits again for that deadline. Only a deadline
  // earlier than the timer's sets it anew. Setting it at each step would
  // reprogram the loop's timer at each read and write.
  void arm(Clock::time_point when) {
    deadline_ = when;
    armed_ = true;
    if (timer_waiting_ && timer_.expiry() <= when) return;
    wait_timer(when);
  }
  void wait_timer(Clock::time_point when) {
    // A wait already pending (for a later instant) ends as replaced.
    timer_.expires_at(when);
    timer_waiting_ = true;
    timer_.async_wait([self = shared_from_this(), generation = ++timer_generation_](error_code ec) {
      if (generation != self->timer_generation_) return;
      self->timer_waiting_ = false;
      if (ec || !self->armed_ || self->step_ == Step::Closed) return;
      if (!self->late()) return self->wait_timer(self->deadline_);
      error_code ignored;
      self->socket_.cancel(ignored);
    });
  }
  // No step is waiting any more; the timer, if set, is left to fire or to
  // be moved. A connection that ends lets go of it at once: the loop then
  // holds nothing of the connection, and stopping waits for no timer.
  void disarm() {
    armed_ = false;
    if (step_ == Step::Closed) timer_.cancel();
  }
  // Whether the step's deadline has passed.
  bool late() const { return Clock::now() >= deadline_; }

  // The earlier of the silence deadline and `by`.
  Clock::time_point read_by(Clock::time_point by) const {
    return std::min(Clock::now() + context_.deadlines.silence, by);
  }

  // Every completion of a step begins alike: the step no longer watched by
  // the timer, and nothing more done once the connection is closed. Then
  // `next` gets the outcome.
  template <class Next>
  auto completion(Next next) {
    return [self = shared_from_this(), next](error_code ec, std::size_t n) {
      self->disarm();
      if (self->step_ == Step::Closed) return;
      next(*self, ec, n);
    };
  }

  // Whether the step cannot go on: its operation failed, its deadline
  // passed, or the server stops.
  bool cut_short(error_code ec) const { return ec || late() || context_.stopping; }

  void on_first_byte(error_code ec) {
    disarm();
    if (step_ == Step::Closed) return;
    if (cut_short(ec)) return finish();
    reader_ = std::make_unique<RequestReader>(context_.budget, context_.body_max);
    step_ = Step::Head;
    read_head();
  }

  // Reads what the client sends next, within the silence deadline and
  // `by`, then calls `next` with the read's outcome (the bytes are in the
  // reader, not parsed yet).
  void read_some(Clock::time_point by, void (Connection::*next)(error_code)) {
    arm(read_by(by));
    socket_.async_read_some(reader_->prepare(READ_SIZE),
                            completion([next](Connection& c, error_code ec, std::size_t n) {
                              c.reader_->commit(n);
                              (c.*next)(ec);
                            }));
  }

  void read_head() { read_some(accepted_ + context_.deadlines.head, &Connection::on_head); }

  // A head that fails to come whole in time, or that the client leaves, is
  // dropped unanswered; one the reader refuses gets its status.
  void on_head(error_code ec) {
    if (cut_short(ec)) return finish();
    switch (reader_->read_head()) {
      case RequestReader::Step::NeedMore:
        return read_head();
      case RequestReader::Step::HeadDone:
        return on_head_complete();
      default:
        return send(bare(reader_->status()));
    }
  }

  // The checks, in order; a refused request's body is never read.
  void on_head_complete() {
    const ReadRequest& req = reader_->request();
    method_ = std::string(req.method_string());
    head_request_ = req.method() == http::verb::head;
    path_ = std::string(target_path(req.target()));
    if (!host_allowed(text::ascii_lower(req[http::field::host]), context_.port)) {
      return send(error_response(403, HOST_REFUSED));
    }
    if (req.method() != http::verb::post) return route(ReadBody{});
    if (!json_content_type(text::ascii_lower(req[http::field::content_type]))) {
      return send(error_response(403, JSON_REQUIRED));
    }
    // An HTTP/1.0 client knows no interim answer: its expectation is ignored.
    const bool expects_continue =
        req.version() >= 11 && beast::iequals(req[http::field::expect], "100-continue");
    body_by_ = Clock::now() + context_.deadlines.body;
    const RequestReader::Step step = reader_->begin_body();
    if (step == RequestReader::Step::NeedMore && expects_continue) return send_continue();
    after_body(step);
  }

  void send_continue() {
    step_ = Step::Continue;
    arm(std::min(Clock::now() + context_.deadlines.stalled_answer, body_by_));
    net::async_write(socket_, net::buffer(CONTINUE.data(), CONTINUE.size()),
                     completion([](Connection& c, error_code ec, std::size_t) {
                       if (c.cut_short(ec)) return c.finish();
                       c.read_body();
                     }));
  }

  void read_body() {
    step_ = Step::Body;
    read_some(body_by_, &Connection::on_body);
  }

  // The body ends when the client is gone, silent or late: what came is
  // routed.
  void on_body(error_code ec) {
    if (context_.stopping) return finish();
    after_body(ec || late() ? reader_->end_body() : reader_->read_body());
  }

  void after_body(RequestReader::Step step) {
    switch (step) {
      case RequestReader::Step::NeedMore:
        return read_body();
      case RequestReader::Step::BodyDone:
        return route(reader_->take_body());
      default:
        return send(bare(reader_->status()));
    }
  }

  // While the answers being sent fill their budget, nothing is routed: the
  // serving thread stays free for the requests it can answer.
  void route(ReadBody body) {
    reader_.reset();
    if (context_.answers.full()) return send(busy_answer());
    step_ = Step::Routing;
    context_.queue->push(PendingRequest{std::move(method_), std::move(path_), std::move(body.text),
                                        std::move(body.share), AnswerSlot(shared_from_this())});
  }

  void send(Answer a, MemoryShare share = {}) {
    step_ = Step::Answering;
    reader_.reset();
    Response res;
    res.version(11);
    res.result(a.status);
    for (const auto& [name, value] : GUARD_HEADERS) res.set(name, value);
    if (!a.content_type.empty()) res.set(http::field::content_type, a.content_type);
    if (a.content_disposition) res.set(http::field::content_disposition, *a.content_disposition);
    res.keep_alive(false);
    res.content_length(a.body.size());
    // A HEAD answer announces its body's length and sends none, nor holds it.
    if (head_request_) {
      share.release();
    } else {
      res.body() = std::move(a.body);
    }
    sending_ = std::make_unique<Sending>(std::move(res), std::move(share));
    write_some();
  }

  // Each write must make progress within the stalled-answer deadline, and
  // the whole answer must be taken within its own deadline, from the first
  // write: an answer that does not is dropped.
  void write_some() {
    if (!answer_by_) {
      const std::size_t kib = sending_->response.body().size() / 1024;
      const auto per_mib = context_.deadlines.answer_per_mib;
      answer_by_ = Clock::now() + context_.deadlines.answer +
                   std::chrono::duration_cast<Clock::duration>(per_mib * static_cast<double>(kib) / 1024.0);
    }
    arm(std::min(Clock::now() + context_.deadlines.stalled_answer, *answer_by_));
    http::async_write_some(socket_, sending_->serializer, completion([](Connection& c, error_code ec, std::size_t) {
                             const bool done = !ec && c.sending_->serializer.is_done();
                             if (!done && (ec == net::error::operation_aborted || c.late())) return c.drop_answer();
                             if (ec) return c.finish();
                             if (!done) return c.write_some();
                             c.linger();
                           }));
  }

  // An answer the client stopped taking: the connection is reset, so that
  // the system frees at once what it still held of the answer instead of
  // trying to deliver it for minutes.
  void drop_answer() {
    error_code ignored;
    socket_.set_option(net::socket_base::linger(true, 0), ignored);
    finish();
  }

  // The answer is sent: the sending side is shut, then what the client
  // still sends is read and thrown away until it closes, so that unread
  // input does not make the system reset the connection (and the client
  // lose the end of its answer).
  void linger() {
    step_ = Step::Lingering;
    sending_.reset();
    if (context_.stopping) return finish();
    error_code ignored;
    socket_.shutdown(DashboardSocket::shutdown_send, ignored);
    linger_by_ = Clock::now() + context_.deadlines.linger;
    discard_.resize(LINGER_READ);
    discard_some();
  }

  void discard_some() {
    arm(linger_by_);
    socket_.async_read_some(net::buffer(discard_), completion([](Connection& c, error_code ec, std::size_t n) {
                              c.discarded_ += n;
                              if (c.cut_short(ec) || c.discarded_ > LINGER_MAX) return c.finish();
                              c.discard_some();
                            }));
  }

  void finish() {
    step_ = Step::Closed;
    disarm();
    // The socket first: once it is closed, no operation of the system's
    // still reads into or writes from the buffers freed below.
    error_code ignored;
    socket_.close(ignored);
    reader_.reset();
    sending_.reset();
    discard_ = std::string();
  }

  ConnectionContext& context_;
  std::atomic<std::size_t>& live_;  // the connections of this one's loop
  const DashboardExecutor executor_;  // the loop's
  DashboardSocket socket_;
  DashboardTimer timer_;
  std::uint64_t timer_generation_ = 0;
  bool timer_waiting_ = false;
  bool armed_ = false;  // a step is waiting, until `deadline_`
  Clock::time_point deadline_;
  std::optional<Clock::time_point> answer_by_;  // from the answer's first write
  Step step_ = Step::FirstByte;
  Clock::time_point accepted_;
  Clock::time_point body_by_;
  Clock::time_point linger_by_;
  std::unique_ptr<RequestReader> reader_;
  std::unique_ptr<Sending> sending_;
  std::string method_;
  std::string path_;
  bool head_request_ = false;
  bool registered_ = false;
  std::list<std::weak_ptr<Connection>>::iterator entry_;
  std::string discard_;
  std::size_t discarded_ = 0;
};

Answer busy_answer() { return error_response(503, ANSWERS_BUSY); }

HeldAnswer hold_answer(MemoryBudget& answers, Answer answer) {
  HeldAnswer held{std::move(answer), MemoryShare(answers)};
  if (!held.share.take_within_or_alone(held.answer.body.size())) held.answer = busy_answer();
  return held;
}

// A connection gone, or a loop stopped, before the answer is sent drops it,
// and its share with it.
void AnswerSlot::deliver(HeldAnswer answer) {
  auto connection = std::move(connection_);
  if (!connection) return;
  net::post(connection->executor(),
            [connection, a = std::move(answer)]() mutable { connection->answer(std::move(a)); });
}

void start_connection(ConnectionContext& context, DashboardSocket socket, std::atomic<std::size_t>& live,
                      bool start_here) {
  auto connection = std::make_shared<Connection>(context, std::move(socket), live);
  if (start_here) return connection->start();
  net::post(connection->executor(), [connection] { connection->start(); });
}

void stop_connections(ConnectionContext& context) {
  // Copied under the lock, called outside it: a connection may end, and
  // take the lock, at any time.
  std::vector<std::weak_ptr<Connection>> open;
  {
    std::lock_guard<std::mutex> lock(context.open_mu);
    open.assign(context.open.begin(), context.open.end());
  }
  for (const auto& weak : open) {
    if (auto connection = weak.lock()) net::post(connection->executor(), [connection] { connection->stop(); });
  }
}

}  // namespace vx
