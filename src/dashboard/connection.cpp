#include "dashboard/connection.hpp"

#include <fcntl.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/text.hpp"

namespace vx {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using error_code = beast::error_code;

// A head (request line and headers) longer than this is refused with 431.
// The size lines of the body's chunks and its trailer count towards it too.
constexpr std::uint32_t HEAD_MAX = 64 * 1024;
// A request line longer than this, up to its first CRLF, is refused with 414.
constexpr std::size_t REQUEST_LINE_MAX = 8 * 1024;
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

// A request body as sent, and the part of the bodies' budget it holds.
struct HeldBody {
  std::string text;
  BodyShare share;
  boost::optional<std::uint64_t> announced;  // Content-Length, when sent
};

// A request body appended as it comes. Nothing is reserved ahead: the
// announced length decides when the body ends, not how much memory is taken
// before any byte came. The text grows by doubling, never past the announced
// length, and only as far as the budget allows; a body the budget cannot
// hold stops the parser with `body_limit` (the parser's own body limit is
// off).
struct AppendedBody {
  using value_type = HeldBody;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, error_code& ec) {
      body_.announced = length;
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, error_code& ec) {
      const std::size_t n = net::buffer_size(buffers);
      if (!make_room(n)) {
        ec = http::error::body_limit;
        return 0;
      }
      for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers); ++it) {
        const net::const_buffer b = *it;
        body_.text.append(static_cast<const char*>(b.data()), b.size());
      }
      ec = {};
      return n;
    }

    void finish(error_code& ec) { ec = {}; }

   private:
    // Room for `n` more bytes within the body's share, the share grown first
    // when it is too small.
    bool make_room(std::size_t n) {
      std::string& text = body_.text;
      const std::size_t needed = text.size() + n;
      if (needed <= body_.share.held() && needed <= text.capacity()) return true;
      std::size_t most = std::max(needed, 2 * body_.share.held());
      if (body_.announced) {
        most = static_cast<std::size_t>(std::min<std::uint64_t>(most, std::max<std::uint64_t>(*body_.announced, needed)));
      }
      if (!body_.share.grow(std::max(needed, body_.share.held()), std::max(most, body_.share.held()))) return false;
      // A new string of exactly the share (the library would round a
      // growth of less than double up to double).
      std::string grown;
      grown.reserve(body_.share.held());
      grown.append(text);
      text.swap(grown);
      return true;
    }

    value_type& body_;
  };
};

using Request = http::request<AppendedBody>;
using Response = http::response<http::string_body>;

Answer bare(std::uint16_t status) {
  Answer a;
  a.status = status;
  return a;
}

// The state of one request being read: the parser and what it has read.
struct Reading {
  explicit Reading(BodyBudget& budget) {
    parser.header_limit(HEAD_MAX);
    parser.body_limit(boost::none);
    parser.get().body().share = BodyShare(budget);
  }
  beast::flat_buffer buffer;
  http::request_parser<AppendedBody> parser;
  std::size_t parsed = 0;                 // bytes the parser took
  std::size_t head = 0;                   // the head's bytes, once it is whole
  std::size_t line_scanned = 0;           // bytes looked through for the request line's end
  std::optional<std::size_t> line_size;  // the request line's, once its end came
};

// The answer being sent.
struct Sending {
  explicit Sending(Response r) : response(std::move(r)), serializer(response) {}
  Response response;
  http::response_serializer<http::string_body> serializer;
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
  void answer(Answer a) {
    if (step_ != Step::Routing) return;
    send(std::move(a));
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

  void on_first_byte(error_code ec) {
    disarm();
    if (step_ == Step::Closed) return;
    if (ec || late() || context_.stopping) return finish();
    reading_ = std::make_unique<Reading>(context_.budget);
    step_ = Step::Head;
    read_head();
  }

  // Reads what the client sends next, within the silence deadline and
  // `by`, then calls `next` with the read's outcome (the bytes are in the
  // buffer, not parsed yet).
  void read_some(Clock::time_point by, void (Connection::*next)(error_code)) {
    arm(read_by(by));
    socket_.async_read_some(reading_->buffer.prepare(READ_SIZE),
                            [self = shared_from_this(), next](error_code ec, std::size_t n) {
                              self->disarm();
                              if (self->step_ == Step::Closed) return;
                              self->reading_->buffer.commit(n);
                              ((*self).*next)(ec);
                            });
  }

  // Hands the bytes read to the parser, up to the end of the head (then the
  // rest waits in the buffer) or of the request. The loop counts the bytes
  // the parser takes itself: the parser takes nothing of a head that is not
  // whole, except its request line when that comes whole in the first
  // bytes it is given, so what it took tells neither how long the head is
  // nor where it is. A parser that wants more than there is leaves `ec`
  // clear. Nothing it throws gets past: a field too long for the header
  // container reads as a head over its limit, no memory as a body over the
  // budget, anything else as a malformed request.
  error_code parse() {
    auto& r = *reading_;
    error_code ec;
    try {
      while (r.buffer.size() > 0 && !r.parser.is_done()) {
        const std::size_t used = r.parser.put(r.buffer.data(), ec);
        r.buffer.consume(used);
        r.parsed += used;
        if (ec == http::error::need_more) return {};
        if (ec || used == 0 || (r.parser.is_header_done() && !r.parser.eager())) break;
      }
    } catch (const std::length_error&) {
      return http::error::header_limit;
    } catch (const std::bad_alloc&) {
      return http::error::body_limit;
    } catch (...) {
      return http::error::bad_value;
    }
    return ec;
  }

  void read_head() { read_some(accepted_ + context_.deadlines.head, &Connection::on_head); }

  // A head that fails to come whole in time, or that the client leaves, is
  // dropped unanswered.
  void on_head(error_code ec) {
    if (context_.stopping || ec || late()) return finish();
    if (request_line_too_long()) return send(bare(414));
    ec = parse();
    if (ec == http::error::header_limit || head_too_long()) return send(bare(431));
    if (ec) return send(bare(400));
    if (!reading_->parser.is_header_done()) return read_head();
    reading_->head = reading_->parsed;
    on_head_complete();
  }

  // Whether the request line, up to its first CRLF, is over its limit, from
  // the bytes come so far however they were split. Looked for before the
  // parser takes anything: until then the buffer begins with the request
  // line.
  bool request_line_too_long() {
    Reading& r = *reading_;
    if (r.line_size || r.parsed > 0) return false;
    const std::string_view seen(static_cast<const char*>(r.buffer.data().data()), r.buffer.size());
    const std::size_t end = seen.find("\r\n", r.line_scanned > 0 ? r.line_scanned - 1 : 0);
    if (end == std::string_view::npos) {
      r.line_scanned = seen.size();
      // A CR at the end may still be followed by its LF.
      return seen.size() > REQUEST_LINE_MAX + 1;
    }
    r.line_size = end;
    return end > REQUEST_LINE_MAX;
  }

  // Whether the head, whole or so far, is over the limit.
  bool head_too_long() const {
    const Reading& r = *reading_;
    return r.parsed + (r.parser.is_header_done() ? 0 : r.buffer.size()) > HEAD_MAX;
  }

  // The checks, in order; a refused request's body is never read.
  void on_head_complete() {
    auto& parser = reading_->parser;
    const Request& req = parser.get();
    method_ = std::string(req.method_string());
    head_request_ = req.method() == http::verb::head;
    // A method the library does not know, more than one Host, or a
    // Transfer-Encoding that does not end in chunked (the body's end would
    // be a guess) is malformed.
    if (req.method() == http::verb::unknown) return send(bare(400));
    if (req.count(http::field::host) > 1) return send(bare(400));
    if (req.count(http::field::transfer_encoding) > 0 && !parser.chunked()) return send(bare(400));
    path_ = std::string(target_path(req.target()));
    if (!host_allowed(text::ascii_lower(req[http::field::host]), context_.port)) {
      return send(error_response(403, HOST_REFUSED));
    }
    if (req.method() != http::verb::post) return route(std::string(), BodyShare());
    if (!json_content_type(text::ascii_lower(req[http::field::content_type]))) {
      return send(error_response(403, JSON_REQUIRED));
    }
    if (const auto length = parser.content_length(); length && *length > context_.budget.cap()) {
      return send(bare(413));
    }
    body_by_ = Clock::now() + context_.deadlines.body;
    if (parser.is_done()) return route(std::string(), BodyShare());
    // An HTTP/1.0 client knows no interim answer: its expectation is ignored.
    if (req.version() >= 11 && beast::iequals(req[http::field::expect], "100-continue")) return send_continue();
    read_body();
  }

  void send_continue() {
    step_ = Step::Continue;
    arm(std::min(Clock::now() + context_.deadlines.stalled_answer, body_by_));
    net::async_write(socket_, net::buffer(CONTINUE.data(), CONTINUE.size()),
                     [self = shared_from_this()](error_code ec, std::size_t) {
                       self->disarm();
                       if (self->step_ == Step::Closed) return;
                       if (ec || self->late() || self->context_.stopping) return self->finish();
                       self->read_body();
                     });
  }

  // What came with the head first.
  void read_body() {
    step_ = Step::Body;
    reading_->parser.eager(true);
    take_body(false);
  }

  void on_body(error_code ec) {
    if (context_.stopping) return finish();
    take_body(ec || late());
  }

  // Parses what came. The body ends when complete, when `ended` (the client
  // gone, silent or late) or at a malformed chunk, and what was read is
  // routed; a body the budget cannot hold is refused with 503, a chunk size
  // line or trailer that takes the head past its limit with 431.
  void take_body(bool ended) {
    const error_code ec = parse();
    if (ec == http::error::body_limit) return send(bare(503));
    if (ec == http::error::header_limit || pending_too_long()) return send(bare(431));
    if (!ended && !ec && !reading_->parser.is_done()) return read_some(body_by_, &Connection::on_body);
    HeldBody& body = reading_->parser.get().body();
    std::string text = text::into_valid_utf8(std::move(body.text));
    BodyShare share = std::move(body.share);
    // What the text holds now: the same memory, or a new text made valid.
    share.set(text.capacity());
    route(std::move(text), std::move(share));
  }

  // Whether the bytes of the body's framing not yet parsed (a chunk's size
  // line or the trailer, which the parser takes only whole) take the head
  // past its limit.
  bool pending_too_long() const {
    const Reading& r = *reading_;
    return !r.parser.is_done() && r.head + r.buffer.size() > HEAD_MAX;
  }

  void route(std::string body, BodyShare held) {
    step_ = Step::Routing;
    reading_.reset();
    context_.queue->push(PendingRequest{std::move(method_), std::move(path_), std::move(body), std::move(held),
                                        AnswerSlot(shared_from_this())});
  }

  void send(Answer a) {
    step_ = Step::Answering;
    reading_.reset();
    Response res;
    res.version(11);
    res.result(a.status);
    for (const auto& [name, value] : GUARD_HEADERS) res.set(name, value);
    if (!a.content_type.empty()) res.set(http::field::content_type, a.content_type);
    if (a.content_disposition) res.set(http::field::content_disposition, *a.content_disposition);
    res.keep_alive(false);
    res.content_length(a.body.size());
    // A HEAD answer announces its body's length and sends none.
    if (!head_request_) res.body() = std::move(a.body);
    sending_ = std::make_unique<Sending>(std::move(res));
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
    http::async_write_some(socket_, sending_->serializer, [self = shared_from_this()](error_code ec, std::size_t) {
      self->disarm();
      if (self->step_ == Step::Closed) return;
      const bool done = !ec && self->sending_->serializer.is_done();
      if (!done && (ec == net::error::operation_aborted || self->late())) return self->drop_answer();
      if (ec) return self->finish();
      if (!done) return self->write_some();
      self->linger();
    });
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
    socket_.async_read_some(net::buffer(discard_), [self = shared_from_this()](error_code ec, std::size_t n) {
      self->disarm();
      if (self->step_ == Step::Closed) return;
      self->discarded_ += n;
      if (ec || self->late() || self->context_.stopping || self->discarded_ > LINGER_MAX) return self->finish();
      self->discard_some();
    });
  }

  void finish() {
    step_ = Step::Closed;
    disarm();
    // The socket first: once it is closed, no operation of the system's
    // still reads into or writes from the buffers freed below.
    error_code ignored;
    socket_.close(ignored);
    reading_.reset();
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
  std::unique_ptr<Reading> reading_;
  std::unique_ptr<Sending> sending_;
  std::string method_;
  std::string path_;
  bool head_request_ = false;
  bool registered_ = false;
  std::list<std::weak_ptr<Connection>>::iterator entry_;
  std::string discard_;
  std::size_t discarded_ = 0;
};

void AnswerSlot::deliver(Answer answer) {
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
