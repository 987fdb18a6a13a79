#include "dashboard/connection.hpp"

#include <fcntl.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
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

#include "records/text.hpp"

namespace vx {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using error_code = beast::error_code;

// A head (request line and headers) longer than this is refused.
constexpr std::uint32_t HEAD_MAX = 64 * 1024;
// A request target longer than this is refused with 414.
constexpr std::size_t TARGET_MAX = 8 * 1024;
// What a client may still send after its answer, read and thrown away.
constexpr std::size_t LINGER_MAX = 1024 * 1024;
constexpr std::size_t LINGER_READ = 4096;
// Bytes asked of the socket per read.
constexpr std::size_t READ_SIZE = 16 * 1024;

constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";

// The methods the server knows; a request with any other is refused with
// 400. The router answers 404 to all but GET and POST.
constexpr std::array<std::string_view, 10> KNOWN_METHODS = {
    "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI",
};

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

// A request body as sent, appended as it comes. Nothing is reserved ahead:
// the announced length decides when the body ends, not how much memory is
// taken before any byte came.
struct AppendedBody {
  using value_type = std::string;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, error_code& ec) {
      const std::size_t n = net::buffer_size(buffers);
      const std::size_t old = body_.size();
      body_.resize(old + n);
      net::buffer_copy(net::buffer(body_.data() + old, n), buffers);
      ec = {};
      return n;
    }

    void finish(error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

using Request = http::request<AppendedBody>;
using Response = http::response<http::string_body>;

// The value of the first header named `name` (without regard to ASCII case),
// as sent; the empty text when there is none.
std::string_view first_value(const Request& req, std::string_view name) {
  for (const auto& field : req) {
    if (beast::iequals(field.name_string(), name)) return field.value();
  }
  return {};
}

bool known_method(std::string_view method) {
  return std::find(KNOWN_METHODS.begin(), KNOWN_METHODS.end(), method) != KNOWN_METHODS.end();
}

Answer bare(std::uint16_t status) {
  Answer a;
  a.status = status;
  return a;
}

// The state of one request being read: the parser and what it has read.
struct Reading {
  Reading() {
    parser.header_limit(HEAD_MAX);
    parser.body_limit(boost::none);
  }
  beast::flat_buffer buffer;
  http::request_parser<AppendedBody> parser;
  std::size_t parsed = 0;  // bytes the parser took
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
  Connection(ConnectionContext& context, DashboardSocket socket)
      : context_(context), socket_(std::move(socket)), timer_(socket_.get_executor()) {
    std::lock_guard<std::mutex> lock(context_.open_mu);
    context_.open.insert(this);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    std::lock_guard<std::mutex> lock(context_.open_mu);
    context_.open.erase(this);
  }

  // Waits for the first byte without taking any memory for the request.
  void start() {
    accepted_ = Clock::now();
    step_ = Step::FirstByte;
    arm(accepted_ + context_.deadlines.silence);
    socket_.async_wait(DashboardSocket::wait_read,
                       [self = shared_from_this()](error_code ec) { self->on_first_byte(ec); });
  }

  // The server stops: the connection ends now, unless its answer is on its
  // way (it ends once sent).
  void stop() {
    if (step_ != Step::Answering) finish();
  }

  DashboardSocket::executor_type executor() { return socket_.get_executor(); }

  // The serving thread's answer, on the I/O thread.
  void answer(Answer a) {
    if (step_ != Step::Routing) return;
    send(std::move(a));
  }

 private:
  enum class Step { FirstByte, Head, Continue, Body, Routing, Answering, Lingering, Closed };

  // The one timer of the connection: at `when`, the pending operation is
  // cancelled and timed_out_ set.
  void arm(Clock::time_point when) {
    timed_out_ = false;
    timer_.expires_at(when);
    timer_.async_wait([self = shared_from_this(), generation = ++timer_generation_](error_code ec) {
      if (ec || generation != self->timer_generation_) return;
      self->timed_out_ = true;
      error_code ignored;
      self->socket_.cancel(ignored);
    });
  }
  void disarm() {
    ++timer_generation_;
    timer_.cancel();
  }
  // The earlier of the silence deadline and `by`.
  Clock::time_point read_by(Clock::time_point by) const {
    return std::min(Clock::now() + context_.deadlines.silence, by);
  }

  void on_first_byte(error_code ec) {
    disarm();
    if (ec || timed_out_ || context_.stopping) return finish();
    reading_ = std::make_unique<Reading>();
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
  // rest waits in the buffer) or of the request. A parser that wants more
  // than there is leaves `ec` clear.
  error_code parse() {
    auto& r = *reading_;
    error_code ec;
    while (r.buffer.size() > 0 && !r.parser.is_done()) {
      const std::size_t used = r.parser.put(r.buffer.data(), ec);
      r.buffer.consume(used);
      r.parsed += used;
      if (ec == http::error::need_more) return {};
      if (ec || used == 0 || (r.parser.is_header_done() && !r.parser.eager())) break;
    }
    return ec;
  }

  void read_head() { read_some(accepted_ + context_.deadlines.head, &Connection::on_head); }

  // A head that fails to come whole in time, or that the client leaves, is
  // dropped unanswered.
  void on_head(error_code ec) {
    if (context_.stopping || timed_out_ || ec) return finish();
    ec = parse();
    if (ec == http::error::header_limit || head_too_long()) return send(bare(reading_->parsed == 0 ? 414 : 431));
    if (ec) return send(bare(400));
    if (!reading_->parser.is_header_done()) return read_head();
    on_head_complete();
  }

  // Whether the head, whole or so far, is over the limit. The parser takes
  // the request line as soon as it is complete, then the header lines all at
  // once: until the request line is taken, it is the request line that is
  // too long.
  bool head_too_long() const {
    const Reading& r = *reading_;
    return r.parsed + (r.parser.is_header_done() ? 0 : r.buffer.size()) > HEAD_MAX;
  }

  // The checks, in order; a refused request's body is never read.
  void on_head_complete() {
    const Request& req = reading_->parser.get();
    method_ = std::string(req.method_string());
    head_request_ = method_ == "HEAD";
    if (!known_method(method_)) return send(bare(400));
    if (req.target().size() > TARGET_MAX) return send(bare(414));
    path_ = std::string(target_path(req.target()));
    if (!host_allowed(text::ascii_lower(first_value(req, "Host")), context_.port)) {
      return send(error_response(403, HOST_REFUSED));
    }
    if (method_ != "POST") return route(std::string());
    if (!json_content_type(text::ascii_lower(first_value(req, "Content-Type")))) {
      return send(error_response(403, JSON_REQUIRED));
    }
    body_by_ = Clock::now() + context_.deadlines.body;
    if (reading_->parser.is_done()) return route(std::string());
    if (beast::iequals(first_value(req, "Expect"), "100-continue")) return send_continue();
    read_body();
  }

  void send_continue() {
    step_ = Step::Continue;
    arm(std::min(Clock::now() + context_.deadlines.stalled_answer, body_by_));
    net::async_write(socket_, net::buffer(CONTINUE.data(), CONTINUE.size()),
                     [self = shared_from_this()](error_code ec, std::size_t) {
                       self->disarm();
                       if (ec || self->timed_out_ || self->context_.stopping) return self->finish();
                       self->read_body();
                     });
  }

  // What came with the head first.
  void read_body() {
    step_ = Step::Body;
    reading_->parser.eager(true);
    on_body({});
  }

  // The body ends when complete; a failed read (the client gone, silent or
  // late) or a malformed chunk ends it too, and what was read is routed.
  void on_body(error_code ec) {
    if (context_.stopping) return finish();
    if (!ec && !timed_out_) ec = parse();
    if (!ec && !timed_out_ && !reading_->parser.is_done()) {
      return read_some(body_by_, &Connection::on_body);
    }
    route(text::to_valid_utf8(reading_->parser.get().body()));
  }

  void route(std::string body) {
    step_ = Step::Routing;
    reading_.reset();
    context_.queue->push(
        PendingRequest{std::move(method_), std::move(path_), std::move(body), AnswerSlot(shared_from_this())});
  }

  void send(Answer a) {
    step_ = Step::Answering;
    Response res;
    res.version(11);
    res.result(a.status);
    for (const auto& [name, value] : GUARD_HEADERS) res.set(name, value);
    if (!a.content_type.empty()) res.set(http::field::content_type, a.content_type);
    if (a.content_disposition) res.set(http::field::content_disposition, *a.content_disposition);
    res.set(http::field::connection, "close");
    res.content_length(a.body.size());
    // A HEAD answer announces its body's length and sends none.
    if (!head_request_) res.body() = std::move(a.body);
    sending_ = std::make_unique<Sending>(std::move(res));
    write_some();
  }

  // Each write must make progress within the stalled-answer deadline.
  void write_some() {
    arm(Clock::now() + context_.deadlines.stalled_answer);
    http::async_write_some(socket_, sending_->serializer, [self = shared_from_this()](error_code ec, std::size_t) {
      self->disarm();
      if (ec || self->timed_out_) return self->finish();
      if (!self->sending_->serializer.is_done()) return self->write_some();
      self->linger();
    });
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
      self->discarded_ += n;
      if (ec || self->timed_out_ || self->context_.stopping || self->discarded_ > LINGER_MAX) return self->finish();
      self->discard_some();
    });
  }

  void finish() {
    step_ = Step::Closed;
    disarm();
    reading_.reset();
    sending_.reset();
    error_code ignored;
    socket_.close(ignored);
  }

  ConnectionContext& context_;
  DashboardSocket socket_;
  DashboardTimer timer_;
  std::uint64_t timer_generation_ = 0;
  bool timed_out_ = false;
  Step step_ = Step::FirstByte;
  Clock::time_point accepted_;
  Clock::time_point body_by_;
  Clock::time_point linger_by_;
  std::unique_ptr<Reading> reading_;
  std::unique_ptr<Sending> sending_;
  std::string method_;
  std::string path_;
  bool head_request_ = false;
  std::string discard_;
  std::size_t discarded_ = 0;
};

void AnswerSlot::deliver(Answer answer) {
  auto connection = std::move(connection_);
  if (!connection) return;
  net::post(connection->executor(),
            [connection, a = std::move(answer)]() mutable { connection->answer(std::move(a)); });
}

void start_connection(ConnectionContext& context, DashboardSocket socket) {
  // Not handed down to the browser launcher or any other child.
  ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
  std::make_shared<Connection>(context, std::move(socket))->start();
}

void stop_connections(ConnectionContext& context) {
  std::lock_guard<std::mutex> lock(context.open_mu);
  for (Connection* c : context.open) c->stop();
}

}  // namespace vx
