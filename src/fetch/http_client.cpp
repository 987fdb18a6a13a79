/*
 * Performs one GET through libcurl, opening sockets only to addresses the guard approved and
 * streaming the response into a ResponseHandler. HttpClient::get resolves the host under the
 * guard, pins the result into a handle borrowed from HandlePool and runs the transfer, while a
 * Transfer carries state between get and the callbacks. A failure before the final head is a
 * ClientError; one after it is a ReadError inside Exchange; a stop by the handler is a success
 * marked as stopped. HttpClientBuilder prepares the ClientConfig that requests read.
 */
#include "fetch/http_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "records/text.hpp"

namespace vx {

namespace detail {
// The extern is needed: a const at namespace scope is otherwise local to its own source file.
extern const std::string_view ROOT_CERTIFICATES_PEM;
extern const int ROOT_CERTIFICATE_COUNT;
}  // namespace detail

int builtin_root_certificate_count() { return detail::ROOT_CERTIFICATE_COUNT; }

// Transfer handles kept between requests so that their connections can be
// used again (keep-alive). Each handle serves one request at a time. A kept
// connection only ever leads to an address the guard approved when it was
// opened; every request still resolves and checks its host again.
class HandlePool {
 public:
  HandlePool() = default;
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;
  // Frees only idle handles. One that is lent out comes back through give_back, so the pool must
  // outlive every request.
  ~HandlePool() {
    for (CURL* c : idle_) curl_easy_cleanup(c);
  }
  CURL* take() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        // The handle returned last is taken first, as its connections are the likeliest to be
        // still open.
        CURL* c = idle_.back();
        idle_.pop_back();
        return c;
      }
    }
    // Runs outside the lock, so a slow creation does not hold up other threads. It may return
    // null, which get checks.
    return curl_easy_init();
  }
  void give_back(CURL* c) {
    // Forget every option (and the pointers into the finished request) but
    // keep the open connections.
    curl_easy_reset(c);
    // The reset above needs no lock, because the handle still belongs to this thread alone.
    std::lock_guard lock(mu_);
    if (idle_.size() < MAX_IDLE) {
      idle_.push_back(c);
      return;
    }
    // With MAX_IDLE handles already kept, this one is destroyed and its connections are closed.
    curl_easy_cleanup(c);
  }

 private:
  // Limits the idle handles only; any number may be in use at the same time.
  static constexpr std::size_t MAX_IDLE = 4;
  std::mutex mu_;
  std::vector<CURL*> idle_;
};

struct ClientConfig {
  // Mutable because get sees the configuration as const but must still borrow handles; the pool
  // has its own lock.
  mutable HandlePool handles;
  GuardResolver resolver;
  // libcurl reads these bytes in place during a transfer (CURL_BLOB_NOCOPY), so they must not
  // change or move once requests run.
  std::string ca_pem;  // trusted roots, PEM
  std::chrono::milliseconds connect_timeout = CONNECT_TIMEOUT;
  std::chrono::milliseconds default_timeout = CLIENT_TIMEOUT;
  std::vector<std::string> fixed_headers;

  explicit ClientConfig(const GuardPolicy& policy) : resolver(policy) {}
};

// Lets the test builder reach the private handle.
struct HttpClientBuilder {
  static Result<HttpClient> build(GuardPolicy policy, std::string ca_pem);
};

// Names are compared without case, and the first of several equal names wins. The pointer is valid
// only while the head's header list is unchanged.
const std::string* ResponseHead::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (text::iequals_ascii(n, name)) return &v;
  }
  return nullptr;
}

const BlockedByGuard* ClientError::blocked_by_guard() const {
  for (const auto& c : causes) {
    if (const auto* b = std::get_if<BlockedByGuard>(&c)) return b;
  }
  return nullptr;
}

// Joins the main text and its causes with " : ", in the order they were added.
std::string ClientError::full_text() const {
  std::string out = text;
  for (const auto& c : causes) {
    out += " : ";
    if (const auto* b = std::get_if<BlockedByGuard>(&c)) {
      out += b->display();
    } else {
      out += std::get<std::string>(c);
    }
  }
  return out;
}

namespace {

struct CurlGlobal {
  CURLcode code;
  CurlGlobal() : code(curl_global_init(CURL_GLOBAL_DEFAULT)) {}
};

// Initialises libcurl once for the process, on first use and under the compiler's lock for local
// statics. The code is kept, so a failed initialisation is reported to every later build as well.
CURLcode curl_global() {
  static const CurlGlobal g;
  return g.code;
}

// Lets a unique_ptr hand the handle back to the pool instead of destroying it, on every way out of
// get.
struct EasyReturn {
  HandlePool* pool;
  void operator()(CURL* c) const { pool->give_back(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
  CURL* easy = nullptr;
  ResponseHandler* handler = nullptr;
  std::string url;
  // Used twice: written into the pinned entries, and compared with each address libcurl wants to
  // connect to.
  std::vector<IpAddr> approved;
  ResponseHead head;
  // Set at the end of the final response's header block. get uses it to tell a failure before the
  // head from one while the body is read.
  bool head_done = false;
  // The handler asked to stop. libcurl reports the abort as an error, and this flag tells get that
  // it is not one.
  bool stopped = false;
  bool self_resolve_attempt = false;
  bool numeric_host = false;
  std::optional<IpAddr> refused_address;
};

// Clears out before the copy, since open_socket compares addresses over all sixteen bytes. False
// for other families, which open_socket then refuses.
bool ip_of(const sockaddr* sa, IpAddr& out) {
  if (sa->sa_family == AF_INET) {
    out = IpAddr{};
    out.family = IpAddr::Family::V4;
    std::memcpy(out.bytes.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
    return true;
  }
  if (sa->sa_family == AF_INET6) {
    out = IpAddr{};
    out.family = IpAddr::Family::V6;
    std::memcpy(out.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, 16);
    return true;
  }
  return false;
}

// Only the addresses the guard approved for this request may be connected to.
curl_socket_t open_socket(void* p, curlsocktype purpose, curl_sockaddr* addr) {
  auto* t = static_cast<Transfer*>(p);
  IpAddr ip;
  if (purpose != CURLSOCKTYPE_IPCXN || !ip_of(&addr->addr, ip) ||
      std::find(t->approved.begin(), t->approved.end(), ip) == t->approved.end()) {
    // Remembered so that get can name the refused address instead of reporting a bare connection
    // failure.
    if (ip_of(&addr->addr, ip)) t->refused_address = ip;
    return CURL_SOCKET_BAD;
  }
  // Only creates the socket; libcurl connects it to this same address afterwards.
  return socket(addr->family, addr->socktype, addr->protocol);
}

// libcurl never resolves a name on its own: every name it needs is pinned.
// Only a numeric host, which it converts without any lookup, goes through.
int refuse_own_resolution(void*, void*, void* p) {
  auto* t = static_cast<Transfer*>(p);
  // Zero lets libcurl go on; any other value makes the transfer fail, and the flag set below lets
  // get explain why.
  if (t->numeric_host) return 0;
  t->self_resolve_attempt = true;
  return 1;
}

std::string_view strip_line_end(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view strip_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// libcurl calls this once for each complete header line. Lines gather in t->head until the blank
// line that ends the block, and only then does the handler see them. A return value other than len
// aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  const std::size_t len = size * n;
  const std::string_view raw(data, len);
  const std::string_view line = strip_line_end(raw);
  if (line.starts_with("HTTP/")) {  // a new response (interim ones included)
    t->head = ResponseHead{};
    t->head_done = false;
    return len;
  }
  if (t->head_done) return len;  // trailers after a chunked body: not part of the head
  if (!line.empty()) {
    // A folded line extends the value before it with one space: "X-A: b" followed by " c" gives "b
    // c".
    if ((line.front() == ' ' || line.front() == '\t') && !t->head.headers.empty()) {
      auto& v = t->head.headers.back().second;  // folded continuation
      v += ' ';
      v += strip_ows(line);
      return len;
    }
    const auto colon = line.find(':');
    // A line without a colon is dropped and does not fail the response.
    if (colon != std::string_view::npos) {
      t->head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(strip_ows(line.substr(colon + 1))));
    }
    return len;
  }
  // End of a header block.
  long code = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
  // head_done stays false here, so the next status line starts again with an empty head.
  if (code < 200) return len;  // interim response: the final one follows
  t->head.status = static_cast<std::uint16_t>(code);
  t->head.url = t->url;
  const std::string* encoding = t->head.header("Content-Encoding");
  // With a content encoding, Content-Length counts compressed bytes while on_body receives
  // decompressed ones. The length is then left unset, so that a handler does not compare unlike
  // sizes.
  const bool decoded = encoding != nullptr && !text::iequals_ascii(strip_ows(*encoding), "identity");
  curl_off_t cl = -1;
  curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
  // libcurl gives -1 when the length is unknown, and that must not be cast to an unsigned value.
  if (!decoded && cl >= 0) t->head.content_length = static_cast<std::uint64_t>(cl);
  // Set before the handler runs, so the head counts as received even if the handler stops the
  // transfer.
  t->head_done = true;
  if (t->handler->on_head(t->head) == Flow::Stop) {
    t->stopped = true;
    // The blank line has at least one byte, so 0 differs from len and makes libcurl abort.
    return 0;
  }
  return len;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  const std::size_t len = size * n;
  if (t->stopped) return 0;
  // The bytes are a view into libcurl's buffer, valid only during this call; a handler that needs
  // them later must copy them.
  if (t->handler->on_body(std::string_view(data, len)) == Flow::Stop) {
    t->stopped = true;
    return 0;
  }
  return len;
}

// A negative remainder is raised to 1 as well: 6 s spent out of a 5 s limit gives -1000, which
// becomes 1 ms.
long clamp_ms(std::chrono::milliseconds d) {
  // 0 means "no limit" to libcurl: never pass it.
  return static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, d.count()));
}

std::string pin_entry(const std::string& host, std::uint16_t port, const std::vector<IpAddr>& addresses) {
  std::string entry = host + ":" + std::to_string(port) + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i) entry += ',';
    if (addresses[i].is_v4()) {
      entry += addresses[i].text();
    } else {
      entry += "[" + addresses[i].text() + "]";
    }
  }
  return entry;
}

// Sets the options of one transfer and keeps the first one libcurl refuses;
// the options after it are not set.
struct OptionSetter {
  CURL* easy;
  const char* failed = nullptr;
  // Meaningful only when failed is not null.
  CURLcode code = CURLE_OK;

  // curl_easy_setopt is variadic and converts nothing, so the caller must pass the exact type an
  // option expects, such as 1L for a long.
  template <class T>
  void set(CURLoption option, const char* name, T value) {
    if (failed != nullptr) return;
    const CURLcode rc = curl_easy_setopt(easy, option, value);
    if (rc != CURLE_OK) {
      failed = name;
      code = rc;
    }
  }
};

}  // namespace

Result<Exchange, ClientError> HttpClient::get(const url::Url& u, std::optional<std::chrono::milliseconds> timeout,
                                              ResponseHandler& handler) const {
  using namespace std::chrono;
  // Taken before the resolution, so that the time spent on names is charged to the same limit as
  // the transfer.
  const auto start = steady_clock::now();
  if (!client_) return fail(ClientError{"the HTTP client was not built", false, {}});
  const ClientConfig& cfg = *client_;
  const milliseconds limit = timeout.value_or(cfg.default_timeout);
  const std::uint16_t port = u.port_or_known_default().value_or(0);

  Transfer t;
  t.handler = &handler;
  t.url = u.href();

  // Name resolution, through the guard only.
  std::string pin_host;
  IpAddr literal;
  if (url_host_ip(u, literal)) {
    // A literal skips the resolver; the range check on it is left to the caller's check_url, as
    // fetch_page does on each hop.
    t.approved = {literal};
    t.numeric_host = true;
    // An IPv6 literal cannot be written in a pinned entry; libcurl takes
    // numeric hosts as they are, and the socket callback still checks them.
    if (literal.is_v4()) pin_host = literal.text();
  } else {
    // The lookup may use up neither more than the connect timeout nor more than the whole limit.
    const milliseconds wait = std::min(limit, cfg.connect_timeout);
    // The result has two layers: an empty outer one means that the wait ran out, an inner error
    // that the lookup or the guard refused. The port is 0 here because pin_entry adds the real
    // one.
    auto resolved = resolve_guarded_within(cfg.resolver.policy(), u.host, 0, wait);
    if (!resolved) return fail(ClientError{curl_easy_strerror(CURLE_OPERATION_TIMEDOUT), true, {}});
    if (!resolved->ok()) {
      // Every inner error travels as BlockedByGuard, a failed lookup included, so send_failure
      // reports both as blocked.
      return fail(ClientError{curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST), false,
                              {BlockedByGuard{resolved->error().text()}}});
    }
    t.approved = std::move(resolved->value());
    pin_host = u.host;
  }
  const auto spent = duration_cast<milliseconds>(steady_clock::now() - start);
  // Returns before a handle is taken when nothing of the limit is left.
  if (spent >= limit) return fail(ClientError{curl_easy_strerror(CURLE_OPERATION_TIMEDOUT), true, {}});

  std::unique_ptr<curl_slist, SlistDeleter> pins;
  if (!pin_host.empty()) {
    curl_slist* l = curl_slist_append(nullptr, pin_entry(pin_host, port, t.approved).c_str());
    // A name written with trailing dots is also pinned without them, in case
    // libcurl looks it up in that form.
    std::string bare = pin_host;
    while (!bare.empty() && bare.back() == '.') bare.pop_back();
    if (l && bare != pin_host && !bare.empty()) l = curl_slist_append(l, pin_entry(bare, port, t.approved).c_str());
    pins.reset(l);
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  {
    curl_slist* l = nullptr;
    for (const auto& h : cfg.fixed_headers) {
      curl_slist* next = curl_slist_append(l, h.c_str());
      if (!next) break;
      l = next;
    }
    headers.reset(l);
  }
  // Having no pins is normal for an IPv6 literal, so it counts as a failure only when there was a
  // host to pin.
  if ((!pins && !pin_host.empty()) || !headers) return fail(ClientError{"out of memory", false, {}});

  // Starts out zeroed, so the detail read after the transfer is empty if libcurl wrote nothing.
  char errbuf[CURL_ERROR_SIZE] = {0};
  // The const_cast is only for curl_blob's plain void pointer.
  curl_blob ca{const_cast<char*>(cfg.ca_pem.data()), cfg.ca_pem.size(), CURL_BLOB_NOCOPY};
  const std::string user_agent(USER_AGENT);

  // Declared last so that it is handed back (and reset) before everything it
  // points to goes away.
  std::unique_ptr<CURL, EasyReturn> easy(cfg.handles.take(), EasyReturn{&cfg.handles});
  if (!easy) return fail(ClientError{"could not create a transfer handle", false, {}});
  CURL* c = easy.get();
  t.easy = c;

  // Every option is checked: a request never runs without one of them (the
  // protocol limit, the built-in roots, the guard's callbacks, the proxy
  // switched off), it fails instead.
  OptionSetter opt{c};
  opt.set(CURLOPT_ERRORBUFFER, "CURLOPT_ERRORBUFFER", errbuf);
  opt.set(CURLOPT_URL, "CURLOPT_URL", t.url.c_str());
  opt.set(CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", "http,https");
  // Keeps libcurl from squeezing "/../" or "/./" out of the path, so the URL goes out as it was
  // serialised.
  opt.set(CURLOPT_PATH_AS_IS, "CURLOPT_PATH_AS_IS", 1L);
  opt.set(CURLOPT_HTTPGET, "CURLOPT_HTTPGET", 1L);
  // Redirects come back as ordinary heads, so that fetch_page can check each target before
  // following it.
  opt.set(CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 0L);
  opt.set(CURLOPT_PROXY, "CURLOPT_PROXY", "");
  // The star matches every host, so a proxy named in the environment is not used either.
  opt.set(CURLOPT_NOPROXY, "CURLOPT_NOPROXY", "*");
  opt.set(CURLOPT_HTTP_VERSION, "CURLOPT_HTTP_VERSION", static_cast<long>(CURL_HTTP_VERSION_1_1));
  // libcurl unpacks the body before on_body sees it, so a cap on size there counts decompressed
  // bytes.
  opt.set(CURLOPT_ACCEPT_ENCODING, "CURLOPT_ACCEPT_ENCODING", "gzip");
  opt.set(CURLOPT_USERAGENT, "CURLOPT_USERAGENT", user_agent.c_str());
  opt.set(CURLOPT_HTTPHEADER, "CURLOPT_HTTPHEADER", headers.get());
  // Keeps libcurl from using signals for timeouts, which does not work in a program with several
  // threads.
  opt.set(CURLOPT_NOSIGNAL, "CURLOPT_NOSIGNAL", 1L);
  opt.set(CURLOPT_BUFFERSIZE, "CURLOPT_BUFFERSIZE", 16384L);
  // Both timeouts are what the resolution has left: with a limit of 10 s and 2 s spent, the
  // transfer gets 8 s.
  opt.set(CURLOPT_CONNECTTIMEOUT_MS, "CURLOPT_CONNECTTIMEOUT_MS", clamp_ms(cfg.connect_timeout - spent));
  opt.set(CURLOPT_TIMEOUT_MS, "CURLOPT_TIMEOUT_MS", clamp_ms(limit - spent));
  opt.set(CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER", 1L);
  // The value 2 requires the certificate to match the host name.
  opt.set(CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST", 2L);
  // Clears the default certificate file, and the next line the default directory, so that only the
  // roots in the blob count.
  opt.set(CURLOPT_CAINFO, "CURLOPT_CAINFO", static_cast<char*>(nullptr));
  opt.set(CURLOPT_CAPATH, "CURLOPT_CAPATH", static_cast<char*>(nullptr));
  opt.set(CURLOPT_CAINFO_BLOB, "CURLOPT_CAINFO_BLOB", &ca);
  opt.set(CURLOPT_RESOLVE, "CURLOPT_RESOLVE", pins.get());
  opt.set(CURLOPT_RESOLVER_START_FUNCTION, "CURLOPT_RESOLVER_START_FUNCTION", &refuse_own_resolution);
  opt.set(CURLOPT_RESOLVER_START_DATA, "CURLOPT_RESOLVER_START_DATA", &t);
  opt.set(CURLOPT_OPENSOCKETFUNCTION, "CURLOPT_OPENSOCKETFUNCTION", &open_socket);
  opt.set(CURLOPT_OPENSOCKETDATA, "CURLOPT_OPENSOCKETDATA", &t);
  opt.set(CURLOPT_HEADERFUNCTION, "CURLOPT_HEADERFUNCTION", &on_header);
  opt.set(CURLOPT_HEADERDATA, "CURLOPT_HEADERDATA", &t);
  opt.set(CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", &on_body);
  opt.set(CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", &t);
  if (opt.failed != nullptr) {
    return fail(ClientError{std::string("option de libcurl impossible \u00e0 r\u00e9gler : ") + opt.failed + " (" +
                                curl_easy_strerror(opt.code) + ")",
                            false, {}});
  }

  const CURLcode rc = curl_easy_perform(c);
  // Tested before rc, because an abort by a callback makes libcurl return an error code.
  if (t.stopped) return Exchange{true, std::nullopt};
  if (rc == CURLE_OK && t.head_done) return Exchange{false, std::nullopt};

  const bool timed_out = rc == CURLE_OPERATION_TIMEDOUT;
  std::string detail = errbuf;
  // The handler has already seen the head and perhaps part of the body, so the failure is reported
  // within the Exchange.
  if (t.head_done) {
    std::string text = curl_easy_strerror(rc);
    if (!detail.empty() && detail != text) text += " : " + detail;
    return Exchange{false, ReadError{timed_out, std::move(text)}};
  }
  // A transfer can end with CURLE_OK and still have no final head; that is reported as an empty
  // response.
  ClientError err{rc == CURLE_OK ? "empty response" : curl_easy_strerror(rc), timed_out, {}};
  if (!detail.empty() && detail != err.text) err.causes.emplace_back(detail);
  if (t.refused_address) {
    // Added as a BlockedByGuard cause so that callers can tell a refusal from a network failure. A
    // refused address takes precedence over a refused lookup.
    err.causes.emplace_back(BlockedByGuard{"destination priv\u00e9e, locale ou r\u00e9serv\u00e9e refus\u00e9e : " +
                                           t.refused_address->text()});
  } else if (t.self_resolve_attempt) {
    err.causes.emplace_back(BlockedByGuard{"r\u00e9solution DNS impossible pour " + u.host + " : nom non \u00e9pingl\u00e9"});
  }
  return fail(std::move(err));
}

Result<HttpClient> HttpClientBuilder::build(GuardPolicy policy, std::string ca_pem) {
  if (const CURLcode g = curl_global(); g != CURLE_OK) return fail(AuditError::fetch(curl_easy_strerror(g)));
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  // Checked once here, because every request needs TLS for https and gzip for its accepted
  // encoding.
  if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0 || (info->features & CURL_VERSION_LIBZ) == 0) {
    return fail(AuditError::fetch("the HTTP library lacks TLS or gzip support"));
  }
  // The configuration must read the policy before it is moved into the client below.
  auto cfg = std::make_shared<ClientConfig>(policy);
  cfg->ca_pem = std::move(ca_pem);
  cfg->fixed_headers = {
      "Accept: " + std::string(ACCEPT_HEADER),
      "Accept-Language: " + std::string(ACCEPT_LANGUAGE_HEADER),
  };
  HttpClient client;
  client.policy = std::move(policy);
  client.client_ = std::move(cfg);
  return client;
}

Result<HttpClient> build_http_client() {
  return HttpClientBuilder::build(GuardPolicy{}, std::string(detail::ROOT_CERTIFICATES_PEM));
}

namespace testing {
Result<HttpClient> build_http_client_with(GuardPolicy policy, TestTls tls) {
  // A test that supplies no roots of its own gets the built-in ones.
  std::string roots = tls.ca_pem.empty() ? std::string(detail::ROOT_CERTIFICATES_PEM) : std::move(tls.ca_pem);
  return HttpClientBuilder::build(std::move(policy), std::move(roots));
}
}  // namespace testing

}  // namespace vx
