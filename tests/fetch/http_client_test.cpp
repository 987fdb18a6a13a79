/*
 * Runs the HTTP client against local servers and checks what goes out on the wire, what is handed
 * to the caller and how failures are reported. A typical test starts a server, builds a client
 * whose policy admits that server's port and whose name lookup is a fake table, sends a GET, then
 * compares the collected response with the server's own record of requests and connections. The
 * server has to come first, since its port goes into the policy. The TLS tests add a throwaway
 * certificate authority and a small OpenSSL server that notes what the client offered.
 */
#include "fetch/http_client.hpp"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fetch/fetch.hpp"
#include "support/gzip.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Keeps what the client hands over.
struct Collector final : ResponseHandler {
  // Stays empty until a response head arrives, so tests use it to show that a refused request got
  // no answer.
  std::optional<ResponseHead> head;
  std::string body;
  Flow on_head(const ResponseHead& h) override {
    head = h;
    return Flow::Continue;
  }
  Flow on_body(std::string_view b) override {
    // Appended and not assigned, because a body may arrive in several pieces.
    body.append(b);
    return Flow::Continue;
  }
};

// For test addresses known to parse: the result is unwrapped without a check. It skips
// normalize_target_url and therefore its length limit, which the oversized URL test relies on.
url::Url U(const std::string& s) { return url::parse(s).value(); }

using test::gzip;

TEST(HttpClient, ProductionClientKeepsTheDefaults) {
  auto c = build_http_client();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->policy.allowed_ports, (std::vector<std::uint16_t>{80, 443}));
  EXPECT_TRUE(c->policy.allowed_ips.empty());
  EXPECT_EQ(c->policy.dns_timeout, 5s);
  // Compares the pointers: the client must use the one shared system lookup, not an equal one of
  // its own.
  EXPECT_EQ(c->policy.lookup.get(), system_lookup_shared().get());
  EXPECT_GT(builtin_root_certificate_count(), 100);
  // The macro has to be a string literal, since it is joined to its neighbours at compile time.
  EXPECT_EQ(USER_AGENT, "Quelvian-Vantorix/0.2 (+" VX_PRODUCT_PAGE_URL ")");
  EXPECT_TRUE(std::string_view(VX_PRODUCT_PAGE_URL).starts_with("https://"));
}

TEST(HttpClient, FixedHeadersAndNoAutomaticRedirect) {
  test::TestServer server([](test::Connection& c, const test::Request& r) {
    if (r.target == "/moved") {
      c.send(test::response(301, {"Location: /elsewhere"}, "moved"));
    } else {
      c.send(test::response(200, {"Content-Type: text/plain"}, "plain"));
    }
  });
  auto http = test::test_client(test::loopback_names(), {server.port()});
  const std::string base = "http://site.test:" + std::to_string(server.port());

  for (const char* path : {"/moved", "/robots.txt", "/sitemap.xml", "/llms.txt"}) {
    Collector col;
    auto ex = http.get(U(base + path), 3000ms, col);
    ASSERT_TRUE(ex) << ex.error().full_text();
    ASSERT_TRUE(col.head);
  }
  const auto reqs = server.requests();
  // Four paths give four requests; a followed redirect would have asked for /elsewhere as a fifth.
  ASSERT_EQ(reqs.size(), 4u);  // the 301 was not followed
  for (const auto& r : reqs) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.headers.at("user-agent"), USER_AGENT);
    EXPECT_EQ(r.headers.at("accept"), ACCEPT_HEADER);
    EXPECT_EQ(r.headers.at("accept-language"), ACCEPT_LANGUAGE_HEADER);
    EXPECT_EQ(r.headers.at("accept-encoding"), "gzip");
    // The port is part of the Host header because it is not the default one for http.
    EXPECT_EQ(r.headers.at("host"), "site.test:" + std::to_string(server.port()));
    EXPECT_NE(r.head.find("HTTP/1.1\r\n"), std::string::npos);
  }
}

TEST(HttpClient, RedirectIsHandedOverWithItsLocation) {
  test::TestServer server([](test::Connection& c, const test::Request&) {
    c.send(test::response(301, {"Location: https://example.com/x"}, ""));
  });
  auto http = test::test_client(test::loopback_names(), {server.port()});
  Collector col;
  auto ex = http.get(U("http://site.test:" + std::to_string(server.port()) + "/"), 3000ms, col);
  ASSERT_TRUE(ex);
  ASSERT_TRUE(col.head);
  EXPECT_EQ(col.head->status, 301);
  // header() returns a null pointer for an absent header, hence the fatal check before it is
  // dereferenced. The two spellings here and below show that the case of the name does not matter.
  ASSERT_NE(col.head->header("location"), nullptr);
  EXPECT_EQ(*col.head->header("LOCATION"), "https://example.com/x");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, GzipBodiesAreDecoded) {
  // A long run of one letter packs into far fewer bytes, so packed and decoded bodies cannot be
  // confused.
  const std::string text(50000, 'z');
  const std::string packed = gzip(text);
  test::TestServer server([&](test::Connection& c, const test::Request& r) {
    if (r.target == "/gz") {
      c.send(test::response(200, {"Content-Encoding: gzip"}, packed));
    } else {
      c.send(test::response(200, {}, packed));  // not declared: handed over as is
    }
  });
  auto http = test::test_client(test::loopback_names(), {server.port()});
  const std::string base = "http://site.test:" + std::to_string(server.port());
  Collector a, b;
  ASSERT_TRUE(http.get(U(base + "/gz"), 3000ms, a));
  EXPECT_EQ(a.body, text);
  EXPECT_FALSE(a.head->content_length);  // a decoded body announces no exact length
  ASSERT_TRUE(http.get(U(base + "/raw"), 3000ms, b));
  EXPECT_EQ(b.body, packed);
  // Without Content-Encoding the bytes are not decoded, so the announced length is exact and is
  // kept.
  EXPECT_EQ(b.head->content_length, packed.size());
}

TEST(HttpClient, ProxySettingsOfTheEnvironmentAreIgnored) {
  test::TestServer server([](test::Connection& c, const test::Request&) { c.send(test::response(200, {}, "direct")); });
  // A closed port: any request sent to it would fail.
  const char* vars[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
  // Set before the client is built, so that reading them at construction or at request time would
  // both be noticed.
  for (const char* v : vars) setenv(v, "http://127.0.0.1:9", 1);
  auto http = test::test_client(test::loopback_names(), {server.port()});
  Collector col;
  auto ex = http.get(U("http://site.test:" + std::to_string(server.port()) + "/"), 3000ms, col);
  // Removed before the first fatal assertion: a failure returns from the test at once and would
  // leave the variables set for later tests in this process.
  for (const char* v : vars) unsetenv(v);
  ASSERT_TRUE(ex) << ex.error().full_text();
  EXPECT_EQ(col.body, "direct");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/");  // not an absolute proxy form
}

TEST(HttpClient, NameResolvingToLoopbackNeverConnects) {
  test::TestServer server([](test::Connection& c, const test::Request&) { c.send(test::response(200, {}, "x")); });
  auto fake = test::loopback_names();
  GuardPolicy p;  // no address exceptions
  // The port is added to the defaults so that the address is the only ground left for refusing.
  p.allowed_ports.push_back(server.port());
  p.lookup = test::share_lookup(fake);
  auto http = vx::testing::build_http_client_with(p).value();
  Collector col;
  auto ex = http.get(U("http://site.test:" + std::to_string(server.port()) + "/"), 3000ms, col);
  ASSERT_FALSE(ex);
  // blocked_by_guard() gives a null pointer for ordinary network failures, so this tells a refusal
  // from a failed connection.
  ASSERT_NE(ex.error().blocked_by_guard(), nullptr);
  EXPECT_EQ(ex.error().blocked_by_guard()->message,
            "destination priv\u00e9e, locale ou r\u00e9serv\u00e9e refus\u00e9e : 127.0.0.1");
  EXPECT_FALSE(col.head);
  // The server accepts connections in the order they come: once a request
  // admitted by the test policy has been answered, a connection made by the
  // refused one would have been accepted before it.
  auto admitted = test::test_client(fake, {server.port()});
  Collector after;
  ASSERT_TRUE(admitted.get(U("http://site.test:" + std::to_string(server.port()) + "/"), 3000ms, after));
  // The single connection is the admitted one.
  EXPECT_EQ(server.connections(), 1);
}

TEST(HttpClient, NamesArePinnedExactlyAsWritten) {
  test::TestServer server([](test::Connection& c, const test::Request&) { c.send(test::response(200, {}, "ok")); });
  test::TestServer server6([](test::Connection& c, const test::Request&) { c.send(test::response(200, {}, "ok6")); },
                           true);
  auto fake = test::loopback_names();
  // One client serves both servers, so its policy must list both ports.
  auto http = test::test_client(fake, {server.port(), server6.port()});
  const std::string port = std::to_string(server.port());
  // The first name keeps its final dot, the second differs in case, and the third is an address
  // that needs no name.
  for (const std::string& target : {"http://Site.Test.:" + port + "/", "http://SITE.test:" + port + "/",
                                   "http://127.0.0.1:" + port + "/"}) {
    Collector col;
    auto ex = http.get(U(target), 3000ms, col);
    ASSERT_TRUE(ex) << target << ": " << ex.error().full_text();
    EXPECT_EQ(col.body, "ok") << target;
  }
  Collector col6;
  auto ex6 = http.get(U("http://[::1]:" + std::to_string(server6.port()) + "/"), 3000ms, col6);
  ASSERT_TRUE(ex6) << ex6.error().full_text();
  EXPECT_EQ(col6.body, "ok6");
  Collector colv6;
  auto exv6 = http.get(U("http://v6.test:" + std::to_string(server6.port()) + "/"), 3000ms, colv6);
  ASSERT_TRUE(exv6) << exv6.error().full_text();
  // The URL parser lower-cases the name; the lookup sees it with its dot.
  bool saw_dotted = false;
  for (const auto& call : fake->calls()) {
    // The flag gathers over the recorded calls, because only one of the targets was written with a
    // final dot.
    saw_dotted = saw_dotted || call.host == "site.test.";
    EXPECT_EQ(call.port, 0);
  }
  EXPECT_TRUE(saw_dotted);
}

TEST(HttpClient, KeptConnectionsDoNotSkipTheGuard) {
  test::TestServer server(
      [](test::Connection& c, const test::Request& r) {
        const std::string body = "page " + r.target;
        // Written out by hand with a Content-Length, so that the client knows where the body ends
        // while the connection stays open for the next request.
        c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
      },
      false, true);
  auto fake = std::make_shared<test::FakeLookup>();
  fake->table["site.test"] = {test::loopback4()};
  auto http = test::test_client(fake, {server.port()});
  const std::string base = "http://site.test:" + std::to_string(server.port());
  for (const char* path : {"/a", "/b"}) {
    Collector col;
    ASSERT_TRUE(http.get(U(base + path), 3000ms, col));
    EXPECT_EQ(col.body, std::string("page ") + path);
  }
  EXPECT_EQ(server.connections(), 1);  // the second request used the same connection
  EXPECT_EQ(fake->calls().size(), 2u);  // but the name was looked up and checked again

  // The name now points somewhere private: refused, although a connection is open.
  fake->table["site.test"] = {IpAddr::v4(192, 168, 0, 9)};
  Collector col;
  auto ex = http.get(U(base + "/c"), 3000ms, col);
  ASSERT_FALSE(ex);
  ASSERT_NE(ex.error().blocked_by_guard(), nullptr);
  EXPECT_EQ(ex.error().blocked_by_guard()->message,
            "destination priv\u00e9e, locale ou r\u00e9serv\u00e9e refus\u00e9e : 192.168.0.9");
  // Still the two requests for /a and /b: nothing was sent for /c over the open connection.
  EXPECT_EQ(server.requests().size(), 2u);
}

// An option libcurl refuses stops the request before any connection, with
// the option's name; the same client then serves the next request. libcurl
// refuses a URL longer than 8 000 000 bytes (the page fetch refuses such a
// URL before it reaches the client).
TEST(HttpClient, OptionLibcurlRefusesFailsTheRequest) {
  test::TestServer server([](test::Connection& c, const test::Request&) { c.send(test::html_response("ok")); });
  auto http = test::test_client(test::loopback_names(), {server.port()});
  const std::string base = "http://site.test:" + std::to_string(server.port()) + "/";
  // The 8 000 001 letters alone already pass libcurl's limit, whatever the length of the base.
  const std::string huge = base + std::string(8'000'001, 'a');

  Collector col;
  auto ex = http.get(U(huge), 3000ms, col);
  ASSERT_FALSE(ex);
  EXPECT_EQ(ex.error().full_text(),
            "option de libcurl impossible \u00e0 r\u00e9gler : CURLOPT_URL (A libcurl function was given a bad argument)");
  EXPECT_FALSE(ex.error().timed_out);
  EXPECT_FALSE(col.head);

  EXPECT_EQ(server.connections(), 0);

  // Uses the same client again: the failed option must not leave anything behind that spoils the
  // next request.
  auto ok = fetch_page(http, base, 5, PAGE_CAP);
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->body, "ok");
}

// Accepts connections and resets them at once, before reading anything.
void hang_up(int c, const std::atomic<bool>&) {
  // Lingering switched on with a time of zero makes close() drop the connection with a reset
  // instead of the normal orderly end.
  linger l{1, 0};
  ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(c);
}

TEST(HttpClient, PeerThatHangsUpIsAFetchFailureNotASignal) {
  // The process keeps the default SIGPIPE action: a write into the reset
  // connection must come back as an error.
  test::Listener server(hang_up);
  auto http = test::test_client(test::loopback_names(), {server.port()});
  for (const char* scheme : {"http", "https"}) {
    // Repeated because the reset may arrive before, during or after the client's write, and each
    // case has to end as an error. https also takes the path where the TLS library does the
    // writing.
    for (int i = 0; i < 5; ++i) {
      auto r = fetch_page(http, std::string(scheme) + "://site.test:" + std::to_string(server.port()) + "/", 5,
                          PAGE_CAP);
      ASSERT_FALSE(r) << scheme;
      EXPECT_EQ(r.error().kind(), ErrorKind::Fetch) << scheme << ": " << r.error().text();
    }
  }
}

TEST(HttpClient, ClosedPortIsAFetchFailureWithItsCause) {
  // Port 9 is put in the policy so that the guard lets the request through and the connection
  // itself fails. The test counts on nothing listening there.
  auto http = test::test_client(test::loopback_names(), {9});
  Collector col;
  auto ex = http.get(U("http://site.test:9/"), 3000ms, col);
  ASSERT_FALSE(ex);
  EXPECT_FALSE(ex.error().timed_out);
  EXPECT_EQ(ex.error().blocked_by_guard(), nullptr);
  EXPECT_NE(ex.error().full_text().find("Couldn't connect to server : "), std::string::npos)
      << ex.error().full_text();
}

// ---------------------------------------------------------------- TLS

class TlsFixture : public ::testing::Test {
 protected:
  // Makes an authority and a server certificate signed by it whose only name is tls.test. The
  // commands are joined with &&, so a failing step gives a non-zero status, and the fatal
  // assertion then keeps the test body from running. An openssl program must be on the path.
  void SetUp() override {
    const std::string d = dir_.string();
    const std::string cmd =
        "cd '" + d + "' && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
        "-days 2 -subj '/CN=Vantorix Test CA' -addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign >/dev/null 2>&1 && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout srv.key -out srv.csr "
        "-subj '/CN=tls.test' >/dev/null 2>&1 && "
        "printf 'subjectAltName=DNS:tls.test\\nextendedKeyUsage=serverAuth\\n' > ext.cnf && "
        "openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 "
        "-extfile ext.cnf >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl failed";
    // The authority is read into memory because the client takes extra roots as PEM text, not as a
    // file name.
    std::ifstream in(dir_ / "ca.pem");
    std::stringstream ss;
    ss << in.rdbuf();
    ca_pem_ = ss.str();
  }
  // Must be declared before dir_, which is initialised from it: members are built in the order of
  // declaration.
  test::TempDir temp_{"vx-tls"};
  const fs::path dir_ = temp_.path();
  std::string ca_pem_;
};

// A TLS server that records the protocols the client offers.
class TlsServer {
 public:
  explicit TlsServer(const fs::path& dir) {
    // The context is complete before the listener starts, since a connection may be served as soon
    // as the port is open.
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx_, (dir / "srv.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx_, (dir / "srv.key").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_set_alpn_select_cb(ctx_, &TlsServer::select, this);
    listener_ = std::make_unique<test::Listener>([this](int c, const std::atomic<bool>&) { serve(c); });
  }
  ~TlsServer() {
    // The listener goes first, because its handler creates sessions from the context that is freed
    // next.
    listener_.reset();
    SSL_CTX_free(ctx_);
  }
  std::uint16_t port() const { return listener_->port(); }
  std::string offered;  // wire form of the client's ALPN list
  // Stored before the response is written, so it is already filled when a client has received its
  // answer.
  std::string request;

 private:
  static int select(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned inlen,
                    void* arg) {
    auto* self = static_cast<TlsServer*>(arg);
    self->offered.assign(reinterpret_cast<const char*>(in), inlen);
    // The list is a series of names, each behind a byte giving its length: 08 and then the eight
    // letters of "http/1.1", nine bytes in all. Only the first entry is compared. The answer
    // points past the length byte, into the client's own list.
    if (inlen >= 9 && std::memcmp(in, "\x08http/1.1", 9) == 0) {
      *out = in + 1;
      *outlen = 8;
      return SSL_TLSEXT_ERR_OK;
    }
    // The handshake goes on without an agreed protocol, so an unexpected offer shows up in the
    // recorded list and not as a failed connection.
    return SSL_TLSEXT_ERR_NOACK;
  }
  void serve(int c) {
    // OpenSSL writes with plain write(): a client that hung up must not kill
    // the test process with SIGPIPE. Blocked here, in this thread only.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    timeval tv{3, 0};  // never wait for ever on a client that went quiet
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(ctx_);
    // SSL_set_fd does not make the session the owner of the socket, so SSL_free below leaves it
    // open and it is closed separately.
    SSL_set_fd(ssl, c);
    // A client that rejects the certificate makes this fail; the request then stays empty and only
    // the clean-up runs.
    if (SSL_accept(ssl) == 1) {
      char buf[4096];
      // One read is enough here: the test looks only for the request line, which comes first.
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n > 0) request.assign(buf, static_cast<std::size_t>(n));
      const std::string resp = test::response(200, {"Content-Type: text/plain"}, "secure");
      SSL_write(ssl, resp.data(), static_cast<int>(resp.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(c);
  }
  SSL_CTX* ctx_ = nullptr;
  std::unique_ptr<test::Listener> listener_;
};

TEST_F(TlsFixture, HandshakeOffersOnlyHttp11AndTrustsTheGivenRoots) {
  TlsServer server(dir_);
  auto fake = std::make_shared<test::FakeLookup>();
  fake->table["tls.test"] = {test::loopback4()};
  // The authority's PEM text is passed as an extra root; without it the certificate would be
  // refused, as the next test shows.
  auto http = vx::testing::build_http_client_with(test::test_policy(fake, {server.port()}), {ca_pem_}).value();
  auto r = fetch_page(http, "https://tls.test:" + std::to_string(server.port()) + "/", 5, PAGE_CAP);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->body, "secure");
  // Equality over all nine bytes means that http/1.1 is the whole offer: an additional "h2" would
  // make the list longer.
  EXPECT_EQ(server.offered, std::string("\x08http/1.1", 9));
  EXPECT_NE(server.request.find("GET / HTTP/1.1\r\n"), std::string::npos);
}

TEST_F(TlsFixture, UnknownAuthorityAndWrongNameAreRefused) {
  TlsServer server(dir_);
  auto fake = std::make_shared<test::FakeLookup>();
  fake->table["tls.test"] = {test::loopback4()};
  // Both names lead to the same server, so in the second half the name in the certificate is the
  // only thing that differs from a working request.
  fake->table["other.test"] = {test::loopback4()};
  const std::string port = std::to_string(server.port());
  // The built-in roots do not know the test authority.
  auto builtin = vx::testing::build_http_client_with(test::test_policy(fake, {server.port()})).value();
  auto r = fetch_page(builtin, "https://tls.test:" + port + "/", 5, PAGE_CAP);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Fetch);
  // The kind is the same for other network failures; the word in the text ties this one to the
  // certificate.
  EXPECT_NE(r.error().text().find("certificate"), std::string::npos) << r.error().text();
  // The right authority but a name the certificate does not carry.
  auto trusted = vx::testing::build_http_client_with(test::test_policy(fake, {server.port()}), {ca_pem_}).value();
  auto wrong = fetch_page(trusted, "https://other.test:" + port + "/", 5, PAGE_CAP);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), ErrorKind::Fetch);
}

}  // namespace
}  // namespace vx
