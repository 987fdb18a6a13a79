#pragma once
// The guarded HTTP client: fixed request headers, HTTP/1.1 only, built-in
// root certificates, gzip decoding, no proxy, no automatic redirects, and
// guarded name resolution as the only way host names become addresses.
//
// Requests run on the calling thread (libcurl's easy interface), which blocks
// until the exchange is over; the caller sees the response head and then the
// body, piece by piece, through a ResponseHandler, and may stop at any point.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fetch/guard.hpp"
#include "fetch/resolve.hpp"
#include "url/url.hpp"
#include "records/error.hpp"
#include "records/result.hpp"

#ifndef VX_PRODUCT_PAGE_URL
#define VX_PRODUCT_PAGE_URL "https://www.quelvian.com/vantorix"
#endif

namespace vx {

inline constexpr std::string_view USER_AGENT = "Quelvian-Vantorix/0.2 (+" VX_PRODUCT_PAGE_URL ")";
inline constexpr std::string_view ACCEPT_HEADER =
    "text/html,application/xhtml+xml,text/plain,application/xml;q=0.9,*/*;q=0.8";
inline constexpr std::string_view ACCEPT_LANGUAGE_HEADER = "fr-FR,fr;q=0.9,en;q=0.8";

inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{5000};
inline constexpr std::chrono::milliseconds CLIENT_TIMEOUT{15000};

// The status line and headers of a final (non-1xx) response.
struct ResponseHead {
  std::uint16_t status = 0;
  std::string url;  // the URL the response answers for
  std::vector<std::pair<std::string, std::string>> headers;  // in order received, values as raw bytes
  // The exact body length the response announces; absent when it announces
  // none or when the client decodes a content encoding.
  std::optional<std::uint64_t> content_length;

  // The first value of a header, matched case-insensitively; null when absent.
  const std::string* header(std::string_view name) const;
};

// A failed request (before a response head arrived): its own text, whether it
// was a time-out, and its chain of causes, where a resolver refusal stands as
// a BlockedByGuard.
struct ClientError {
  using Cause = std::variant<std::string, BlockedByGuard>;
  std::string text;
  bool timed_out = false;
  std::vector<Cause> causes;

  const BlockedByGuard* blocked_by_guard() const;  // first one in the chain
  std::string full_text() const;                   // text and each cause, joined by " : "
};

// A failure while the body was streaming.
struct ReadError {
  bool timed_out = false;
  std::string text;
};

enum class Flow { Continue, Stop };

class ResponseHandler {
 public:
  virtual ~ResponseHandler() = default;
  // Called once per request with the final response head.
  virtual Flow on_head(const ResponseHead& head) = 0;
  // Called with each piece of the (decoded) body, in order.
  virtual Flow on_body(std::string_view bytes) = 0;
};

// How an exchange ended when it did not fail before its head.
struct Exchange {
  bool stopped = false;                 // the handler asked to stop
  std::optional<ReadError> body_error;  // the body did not arrive whole
};

struct ClientConfig;

class HttpClient {
 public:
  GuardPolicy policy;  // read by the bounded fetch for check_url

  // One GET. `timeout` bounds the whole exchange (at least 1 ms is used);
  // without one the client-wide 15 s apply. A client that was not made by a
  // builder fails every request.
  Result<Exchange, ClientError> get(const url::Url& u, std::optional<std::chrono::milliseconds> timeout,
                                    ResponseHandler& handler) const;

 private:
  friend struct HttpClientBuilder;
  std::shared_ptr<const ClientConfig> client_;
};

// The production client: default guard policy, built-in root certificates.
Result<HttpClient> build_http_client();

namespace testing {
// Trust settings for tests: the PEM text of a test certificate authority,
// used instead of the built-in roots.
struct TestTls {
  std::string ca_pem;
};
// A client with a policy of the test's choosing (loopback exceptions, the test
// server's port, a fake lookup). Nothing outside the tests calls it.
Result<HttpClient> build_http_client_with(GuardPolicy policy, TestTls tls = {});
}  // namespace testing

// The number of certificates in the built-in set.
int builtin_root_certificate_count();

}  // namespace vx
