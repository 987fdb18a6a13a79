/*
 * Fetches one URL under a single deadline and a byte cap, following redirects itself so that each
 * hop passes check_url before its request goes out. For every hop fetch_page hands a fresh
 * BoundedResponse to HttpClient::get, which calls on_head and then on_body; these leave a
 * location, an error or the body in its fields. The fields are read only once get has returned,
 * and errors are looked at before the redirect and the body.
 */
#include "fetch/fetch.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "fetch/guard.hpp"
#include "records/text.hpp"
#include "url/url.hpp"

namespace vx {

bool is_visible_ascii(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b == 0x09 || (b >= 0x20 && b <= 0x7E);
  });
}

std::string decode_utf8_lossy(std::string_view bytes) { return text::to_valid_utf8(bytes); }

namespace {

using Clock = std::chrono::steady_clock;

const AuditError& total_deadline_error() {
  static const AuditError e = AuditError::timeout("d\u00e9lai total de la requ\u00eate");
  return e;
}

bool is_redirect(std::uint16_t status) {
  return std::find(REDIRECT_STATUSES.begin(), REDIRECT_STATUSES.end(), status) != REDIRECT_STATUSES.end();
}

// Receives one response: stops at the head of a redirect, enforces the cap
// and the deadline while the body streams.
class BoundedResponse final : public ResponseHandler {
 public:
  BoundedResponse(Clock::time_point deadline, std::uint64_t max_bytes, bool last_hop)
      : deadline_(deadline), max_bytes_(max_bytes), last_hop_(last_hop) {}

  // The redirect test comes before the length test, so a redirect that declares a huge body is
  // still followed. A redirect status without a readable Location falls through and is handled as
  // an ordinary response.
  Flow on_head(const ResponseHead& head) override {
    status_ = head.status;
    if (is_redirect(head.status)) {
      const std::string* loc = head.header("Location");
      if (loc != nullptr && is_visible_ascii(*loc)) {
        // With MAX_REDIRECTS at 4, hops 0 to 4 make at most five requests; a redirect answering
        // the fifth is an error.
        if (last_hop_) {
          error_ = AuditError::blocked("trop de redirections");
        } else {
          location_ = *loc;
        }
        return Flow::Stop;  // the redirect's body is never read
      }
    }
    // Refuses early on the declared length; when none is known, on_body does the counting.
    if (head.content_length && *head.content_length > max_bytes_) {
      error_ = AuditError::too_large(max_bytes_);
      return Flow::Stop;
    }
    if (const std::string* ct = head.header("Content-Type"); ct != nullptr && is_visible_ascii(*ct)) {
      content_type_ = *ct;
    }
    return Flow::Continue;
  }

  Flow on_body(std::string_view bytes) override {
    if (Clock::now() >= deadline_) {
      error_ = total_deadline_error();
      return Flow::Stop;
    }
    // Compares with the room left rather than adding sizes, which could overflow. With a cap of
    // 100 and 90 bytes held, a chunk of 10 is taken and one of 11 fails the whole fetch; nothing
    // is truncated.
    if (bytes.size() > max_bytes_ - std::min<std::uint64_t>(max_bytes_, body_.size())) {
      error_ = AuditError::too_large(max_bytes_);
      return Flow::Stop;
    }
    body_.append(bytes);
    return Flow::Continue;
  }

  std::uint16_t status_ = 0;
  std::optional<std::string> location_;
  std::optional<AuditError> error_;
  std::string content_type_;
  std::string body_;

 private:
  Clock::time_point deadline_;
  std::uint64_t max_bytes_;
  bool last_hop_;
};

// A guard refusal is looked for first, so it is reported as blocked and not as a general fetch
// failure.
AuditError send_failure(const ClientError& e) {
  if (const BlockedByGuard* b = e.blocked_by_guard()) return AuditError::blocked(b->message);
  if (e.timed_out) return AuditError::timeout(e.text);
  return AuditError::fetch(e.full_text());
}

std::string strip_spaces_tabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

Result<FetchResult> fetch_page(const HttpClient& http, std::string_view target, std::uint64_t budget_secs,
                               std::uint64_t max_bytes) {
  using namespace std::chrono;
  const auto start = Clock::now();
  // A budget too large for the clock is as good as none.
  const auto budget = budget_secs > 1'000'000'000ULL ? seconds(1'000'000'000LL) : seconds(budget_secs);
  const auto deadline = start + budget;

  auto parsed = normalize_target_url(target);
  if (!parsed) return fail(std::move(parsed).error());
  url::Url current = std::move(parsed).value();

  for (unsigned hop = 0; hop <= MAX_REDIRECTS; ++hop) {
    if (auto ok = check_url(http.policy, current); !ok) return fail(std::move(ok).error());
    const auto now = Clock::now();
    if (now >= deadline) return fail(total_deadline_error());
    // Rounds up, so that a remainder of 0.4 ms becomes 1 ms and not 0.
    const auto left = ceil<milliseconds>(deadline - now);

    BoundedResponse response(deadline, max_bytes, hop == MAX_REDIRECTS);
    auto exchange = http.get(current, left, response);
    if (!exchange) return fail(send_failure(exchange.error()));
    // A stop asked for by the handler comes back from get as a success, so its reason is found
    // only here.
    if (response.error_) return fail(std::move(*response.error_));

    if (response.location_) {
      // The site's text is tested before it is parsed, as a typed target is.
      const std::string location = strip_spaces_tabs(*response.location_);
      if (auto ok = check_url_text(location); !ok) return fail(std::move(ok).error());
      // Resolved against the current hop, so a relative Location such as "/b" stays on that hop's
      // host.
      auto next = url::parse(location, &current);
      if (!next) return fail(AuditError(next.error()));
      current = std::move(next).value();
      continue;
    }

    if (exchange->body_error) {
      if (exchange->body_error->timed_out || Clock::now() >= deadline) {
        return fail(AuditError::timeout("lecture du corps"));
      }
      return fail(AuditError::fetch(exchange->body_error->text));
    }
    // A response with an empty body never reaches on_body, so the deadline is tested once more.
    if (Clock::now() >= deadline) return fail(total_deadline_error());

    FetchResult result;
    result.status = response.status_;
    result.final_url = current.href();
    result.content_type = std::move(response.content_type_);
    // Counted before the decoding, which can change the size: one ill-formed byte becomes the
    // three bytes of U+FFFD.
    result.body_bytes = response.body_.size();
    result.body = decode_utf8_lossy(response.body_);
    // Measured from the start of the first hop, so redirects are included.
    result.elapsed_ms = static_cast<std::uint64_t>(duration_cast<milliseconds>(Clock::now() - start).count());
    return result;
  }
  // Not reached: the last hop either ends or fails.
  return fail(AuditError::blocked("trop de redirections"));
}

}  // namespace vx
