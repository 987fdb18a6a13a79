#pragma once
// The reading of one request from the bytes its client sends, however they
// are split: the head within its limits, the soundness of its framing, and
// the body within its own limit and the budget that all bodies share, made
// valid UTF-8 only when the budget holds the repaired text. It knows no
// socket and no clock: the connection hands it what it read and acts on the
// step it gets back.

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dashboard/memory_budget.hpp"

namespace vx {

// A request line longer than this, up to its first CRLF, is refused with 414.
inline constexpr std::size_t REQUEST_LINE_MAX = 8 * 1024;
// A head (request line and header fields) longer than this is refused with
// 431. Each piece of a chunked body's framing (a chunk's size line, or the
// last chunk's line with the trailer) may take what the head leaves of it.
inline constexpr std::size_t HEAD_MAX = 64 * 1024;
// More header fields than this, the trailer's included, are refused with
// 431: each costs the parser far more memory than its bytes.
inline constexpr std::size_t FIELDS_MAX = 100;

// A request body as sent, and the part of the bodies' budget it holds.
struct HeldBody {
  std::string text;
  MemoryShare share;
  boost::optional<std::uint64_t> announced;  // Content-Length, when sent
  std::size_t max = 0;                       // the most one body may hold
};

// A request body appended as it comes. Nothing is reserved ahead: the
// announced length decides when the body ends, not how much memory is taken
// before any byte came. The text grows by doubling, never past the announced
// length or the most one body may hold, and only as far as the budget
// allows; a body the budget cannot hold stops the parser with
// `no_room_error()`.
struct AppendedBody {
  using value_type = HeldBody;

  // What the parser stops with when the budget has no room for the body.
  static boost::beast::error_code no_room_error();

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      body_.announced = length;
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      const std::size_t n = boost::asio::buffer_size(buffers);
      if (!make_room(n)) {
        ec = no_room_error();
        return 0;
      }
      for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
           ++it) {
        const boost::asio::const_buffer b = *it;
        body_.text.append(static_cast<const char*>(b.data()), b.size());
      }
      ec = {};
      return n;
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    // Room for `n` more bytes within the body's share, the share grown first
    // when it is too small.
    bool make_room(std::size_t n);

    value_type& body_;
  };
};

using ReadRequest = boost::beast::http::request<AppendedBody>;

// The body of a request read whole (or as far as it came), valid UTF-8, with
// the part of the budget its text holds.
struct ReadBody {
  std::string text;
  MemoryShare share;
};

class RequestReader {
 public:
  enum class Step {
    NeedMore,  // the bytes so far end inside the head or the body
    HeadDone,  // the head is whole and its framing sound: request() holds it
    BodyDone,  // the body is whole, or ended as read: take_body() holds it
    Refused,   // status() says why; nothing more is read
  };

  // `body_max`: the most one body may hold, refused with 413 past it.
  RequestReader(MemoryBudget& budget, std::size_t body_max);
  // The parser keeps a reference to the reader's own callback.
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  // Room for `n` more bytes, then how many came in it.
  boost::asio::mutable_buffer prepare(std::size_t n) { return buffer_.prepare(n); }
  void commit(std::size_t n) { buffer_.commit(n); }
  // The two in one, for bytes that are already in memory.
  void append(std::string_view bytes);

  // The head, from the bytes come so far: NeedMore, HeadDone, or Refused
  // with 414 (request line), 431 (head too long, too many fields), 501 (a
  // transfer coding other than chunked) or 400 (anything else malformed).
  Step read_head();
  // The head, once read_head() gave HeadDone.
  const ReadRequest& request() const { return parser_.get(); }

  // Once the request passed its checks: its body's announced length
  // against the limits (413 over the most one body may hold, 503 over the
  // whole budget), then what came of the body with the head.
  Step begin_body();
  // The body, from the bytes come since: NeedMore, BodyDone, or Refused
  // with 413 (chunks past the most one body may hold), 431 (a framing piece
  // too long, too many trailer fields) or 503 (no room in the budget, for
  // the body or its repaired text). A malformed chunk ends the body as
  // read.
  Step read_body();
  // The client sends no more (gone, silent or late): the body is what came.
  Step end_body();

  // The status of a refusal.
  std::uint16_t status() const { return status_; }
  // The body of a BodyDone step, taken over.
  ReadBody take_body();

 private:
  // Feeds the parser what is buffered, at most `most` bytes at a time: the
  // parser's error, clear when it needs more or is done.
  boost::beast::error_code parse(std::size_t most);
  bool request_line_too_long();
  bool too_many_head_fields();
  std::uint16_t framing_status(boost::beast::error_code ec) const;
  void on_chunk_header(std::uint64_t size, boost::beast::string_view extensions, boost::beast::error_code& ec);
  Step body_done();
  Step refuse(std::uint16_t status);

  boost::beast::flat_buffer buffer_;
  boost::beast::http::request_parser<AppendedBody> parser_;
  std::function<void(std::uint64_t, boost::beast::string_view, boost::beast::error_code&)> chunk_header_;
  std::size_t body_max_;
  std::size_t cap_;
  std::size_t parsed_ = 0;  // bytes the parser took
  std::size_t head_ = 0;    // the head's bytes, once it is whole
  // The request line's end, looked for in the bytes come so far.
  std::size_t line_scanned_ = 0;
  std::optional<std::size_t> line_size_;
  // The head's lines counted before the parser makes fields of them: the
  // offsets from the request's first byte of the next byte to look at and
  // of the line it is in, the lines ended so far, and whether the blank
  // line that ends the head came.
  std::size_t lines_scanned_ = 0;
  std::size_t line_start_ = 0;
  std::size_t lines_ = 0;
  bool head_end_seen_ = false;
  // The bytes of the parser's current step in the body (a framing piece
  // begins them): where the last chunk's trailer is counted.
  std::string_view step_bytes_;
  bool in_body_ = false;
  std::uint16_t status_ = 0;
};

}  // namespace vx
