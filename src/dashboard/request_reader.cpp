#include "dashboard/request_reader.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/system/errc.hpp>

#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <vector>

#include "records/text.hpp"

namespace vx {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using error_code = beast::error_code;

// The transfer codings named by one Transfer-Encoding value, in order.
void add_codings(std::string_view value, std::vector<std::string_view>& codings) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    std::string_view coding = value.substr(0, comma);
    while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
    while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.remove_suffix(1);
    if (!coding.empty()) codings.push_back(coding);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

// The status a request's transfer codings call for: 501 when one of them
// is not chunked (the server knows no other, and a body whose coding it
// cannot undo has no end it can find), 400 when chunked is named more than
// once or a Transfer-Encoding names nothing, 0 when they are sound.
std::uint16_t codings_status(const std::vector<std::string_view>& codings, bool named) {
  for (const std::string_view c : codings) {
    if (!beast::iequals(c, "chunked")) return 501;
  }
  if (codings.size() > 1 || (named && codings.empty())) return 400;
  return 0;
}

// The value of the header field line at the start of `bytes`, its folded
// continuation lines joined, when its name is `name`.
std::optional<std::string> field_line_value(std::string_view bytes, std::string_view name) {
  const std::size_t colon = bytes.find(':');
  const std::size_t eol = bytes.find("\r\n");
  if (colon == std::string_view::npos || eol == std::string_view::npos || colon > eol) return std::nullopt;
  if (!beast::iequals(bytes.substr(0, colon), name)) return std::nullopt;
  std::string value(bytes.substr(colon + 1, eol - colon - 1));
  bytes.remove_prefix(eol + 2);
  while (!bytes.empty() && (bytes.front() == ' ' || bytes.front() == '\t')) {
    const std::size_t end = bytes.find("\r\n");
    value += ' ';
    value += bytes.substr(0, end);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 2);
  }
  return value;
}

}  // namespace

error_code AppendedBody::no_room_error() { return boost::system::errc::make_error_code(boost::system::errc::not_enough_memory); }

bool AppendedBody::reader::make_room(std::size_t n) {
  std::string& text = body_.text;
  const std::size_t needed = text.size() + n;
  if (needed <= body_.share.held() && needed <= text.capacity()) return true;
  std::size_t most = std::max(needed, 2 * body_.share.held());
  std::uint64_t bound = body_.max;
  if (body_.announced) bound = std::min<std::uint64_t>(bound, *body_.announced);
  most = static_cast<std::size_t>(std::min<std::uint64_t>(most, std::max<std::uint64_t>(bound, needed)));
  if (!body_.share.grow(std::max(needed, body_.share.held()), std::max(most, body_.share.held()))) return false;
  // A new string of exactly the share (the library would round a growth
  // of less than double up to double).
  std::string grown;
  grown.reserve(body_.share.held());
  grown.append(text);
  text.swap(grown);
  return true;
}

RequestReader::RequestReader(MemoryBudget& budget, std::size_t body_max) : body_max_(body_max), cap_(budget.cap()) {
  parser_.header_limit(static_cast<std::uint32_t>(HEAD_MAX));
  // The body's limits are set once the head passed its checks.
  parser_.body_limit(boost::none);
  parser_.eager(false);
  HeldBody& body = parser_.get().body();
  body.share = MemoryShare(budget);
  body.max = body_max;
  chunk_header_ = [this](std::uint64_t size, beast::string_view extensions, error_code& ec) {
    on_chunk_header(size, extensions, ec);
  };
  parser_.on_chunk_header(chunk_header_);
}

void RequestReader::append(std::string_view bytes) {
  if (bytes.empty()) return;
  const net::mutable_buffer room = buffer_.prepare(bytes.size());
  std::memcpy(room.data(), bytes.data(), bytes.size());
  buffer_.commit(bytes.size());
}

// The parser is handed at most `most` bytes per call, one step of its own
// at a time (it is not eager): inside the body, where `most` is what the
// head leaves of its limit, a framing piece longer than that can never come
// whole in one call, however the client split it. Nothing thrown gets past:
// a field too long for the header container reads as a head over its limit,
// no memory as a body the budget cannot hold, anything else as a malformed
// request.
error_code RequestReader::parse(std::size_t most) {
  error_code ec;
  try {
    while (buffer_.size() > 0 && !parser_.is_done()) {
      const net::const_buffer all = buffer_.data();
      const std::size_t given = std::min(all.size(), most);
      step_bytes_ = std::string_view(static_cast<const char*>(all.data()), given);
      const std::size_t used = parser_.put(net::const_buffer(all.data(), given), ec);
      step_bytes_ = {};
      buffer_.consume(used);
      parsed_ += used;
      if (ec == http::error::need_more) {
        // Inside the body, a framing piece that does not end within what
        // it may take is too long.
        if (in_body_ && given >= most) return http::error::header_limit;
        return {};
      }
      if (ec || (!in_body_ && parser_.is_header_done())) break;
      if (used == 0) break;
    }
  } catch (const std::length_error&) {
    return http::error::header_limit;
  } catch (const std::bad_alloc&) {
    return AppendedBody::no_room_error();
  } catch (...) {
    return http::error::bad_value;
  }
  return ec;
}

// Whether the request line, up to its first CRLF, is over its limit, from
// the bytes come so far however they were split. Looked for before the
// parser takes anything: until then the buffer begins with the request line.
bool RequestReader::request_line_too_long() {
  if (line_size_ || parsed_ > 0) return false;
  const std::string_view seen(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  const std::size_t end = seen.find("\r\n", line_scanned_ > 0 ? line_scanned_ - 1 : 0);
  if (end == std::string_view::npos) {
    line_scanned_ = seen.size();
    // A CR at the end may still be followed by its LF.
    return seen.size() > REQUEST_LINE_MAX + 1;
  }
  line_size_ = end;
  return end > REQUEST_LINE_MAX;
}

// Whether the lines of the head come so far make more fields than allowed.
// They are counted before the parser sees them: it makes a field of each
// line as soon as it is whole, and a field costs it far more than its bytes.
// A folded line counts as a field of its own, which errs on the safe side.
// The parser takes only whole lines, all of them counted already, so the
// line being counted is still in the buffer.
bool RequestReader::too_many_head_fields() {
  const std::string_view seen(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  while (!head_end_seen_ && lines_scanned_ < parsed_ + seen.size()) {
    const std::size_t from = lines_scanned_ - parsed_;
    const void* lf = std::memchr(seen.data() + from, '\n', seen.size() - from);
    if (!lf) {
      lines_scanned_ = parsed_ + seen.size();
      break;
    }
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - seen.data());
    const std::size_t length = parsed_ + at + 1 - line_start_;
    const bool blank = length == 1 || (length == 2 && seen[at - 1] == '\r');
    if (blank && lines_ > 0) {
      head_end_seen_ = true;
    } else {
      ++lines_;
    }
    lines_scanned_ = line_start_ = parsed_ + at + 1;
  }
  // The request line is not a field.
  return lines_ > FIELDS_MAX + 1;
}

RequestReader::Step RequestReader::read_head() {
  if (request_line_too_long()) return refuse(414);
  if (too_many_head_fields()) return refuse(431);
  const error_code ec = parse(HEAD_MAX);
  const bool head_done = parser_.is_header_done();
  if (ec == http::error::header_limit || parsed_ + (head_done ? 0 : buffer_.size()) > HEAD_MAX) return refuse(431);
  if (ec) return refuse(framing_status(ec));
  if (!head_done) return Step::NeedMore;
  head_ = parsed_;
  const ReadRequest& req = parser_.get();
  // A method the library does not know, more than one Host, or transfer
  // codings that leave the body's end a guess.
  if (req.method() == http::verb::unknown) return refuse(400);
  if (req.count(http::field::host) > 1) return refuse(400);
  if (const std::uint16_t status = framing_status({}); status != 0) return refuse(status);
  return Step::HeadDone;
}

// What the head's framing calls for: after a parse error `ec`, 501 when a
// transfer coding other than chunked was named (the parser stops at the
// second Transfer-Encoding line, or at one beside a Content-Length, before
// looking at its codings; that line is the first in the buffer), else 400;
// once the head is whole, what its codings call for (0 when sound).
std::uint16_t RequestReader::framing_status(error_code ec) const {
  std::vector<std::string_view> codings;
  bool named = false;
  for (const auto& field : parser_.get()) {
    if (field.name() != http::field::transfer_encoding) continue;
    named = true;
    add_codings(field.value(), codings);
  }
  if (!ec) return codings_status(codings, named);
  std::optional<std::string> failed;
  if (ec == http::error::bad_transfer_encoding || ec == http::error::bad_content_length) {
    failed = field_line_value(
        std::string_view(static_cast<const char*>(buffer_.data().data()), buffer_.size()), "transfer-encoding");
    if (failed) add_codings(*failed, codings);
  }
  return codings_status(codings, named) == 501 ? 501 : 400;
}

RequestReader::Step RequestReader::begin_body() {
  in_body_ = true;
  if (const auto length = parser_.content_length()) {
    if (*length > body_max_) return refuse(413);
    // Not even alone could it be held.
    if (*length > cap_) return refuse(503);
  }
  // A chunk that takes the body past its limit stops the parser before
  // any of its bytes are read.
  parser_.body_limit(body_max_);
  if (parser_.is_done()) return body_done();
  return read_body();
}

RequestReader::Step RequestReader::read_body() {
  const error_code ec = parse(HEAD_MAX - head_);
  if (ec == AppendedBody::no_room_error()) return refuse(503);
  if (ec == http::error::body_limit) return refuse(413);
  if (ec == http::error::header_limit) return refuse(431);
  // A malformed chunk ends the body like a cut: what came is routed.
  if (ec || parser_.is_done()) return body_done();
  return Step::NeedMore;
}

RequestReader::Step RequestReader::end_body() {
  const Step step = read_body();
  if (step != Step::NeedMore) return step;
  return body_done();
}

// The last chunk's header: its trailer, whole in the step's bytes, may hold
// only what is left of the fields allowed. The step's bytes begin with the
// end of the chunk before (when there was one), then the last chunk's line,
// then the trailer's lines and the blank line.
void RequestReader::on_chunk_header(std::uint64_t size, beast::string_view, error_code& ec) {
  if (size != 0) return;
  const std::string_view bytes = step_bytes_;
  std::size_t at = bytes.starts_with("\r\n") ? 2 : 0;
  at = bytes.find('\n', at);
  if (at == std::string_view::npos) return;
  ++at;
  std::size_t fields = 0;
  for (;;) {
    const std::size_t lf = bytes.find('\n', at);
    if (lf == std::string_view::npos || lf - at <= 1) break;
    ++fields;
    at = lf + 1;
  }
  const auto& head = parser_.get();
  const auto head_fields = static_cast<std::size_t>(std::distance(head.begin(), head.end()));
  if (head_fields + fields > FIELDS_MAX) ec = http::error::header_limit;
}

// The body as it came, made valid UTF-8. The repaired text is counted
// before it is made, beside the body it is made from: when the budget
// cannot hold both, the request is refused and nothing is made.
RequestReader::Step RequestReader::body_done() {
  HeldBody& body = parser_.get().body();
  if (!text::is_valid_utf8(body.text)) {
    const std::size_t repaired = text::valid_utf8_size(body.text);
    if (!body.share.set(body.share.held() + repaired)) return refuse(503);
    try {
      std::string valid = text::to_valid_utf8_sized(body.text, repaired);
      body.text.swap(valid);
    } catch (const std::bad_alloc&) {
      return refuse(503);
    }
    // What the repaired text holds; the body's own memory is free.
    (void)body.share.set(std::min(body.share.held(), body.text.capacity()));
  }
  return Step::BodyDone;
}

ReadBody RequestReader::take_body() {
  HeldBody& body = parser_.get().body();
  return ReadBody{std::move(body.text), std::move(body.share)};
}

RequestReader::Step RequestReader::refuse(std::uint16_t status) {
  status_ = status;
  return Step::Refused;
}

}  // namespace vx
