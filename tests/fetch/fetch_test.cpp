/*
 * Checks fetching one page over real loopback connections: redirects, refused targets, size cap,
 * deadlines, headers and decoding, with the two text helpers tested directly at the end. Two
 * servers are created once and shared by the fixture's tests, while each test gets a new client
 * built from their ports and a fake name lookup. The main server picks a canned answer by request
 * target. Its log grows over the whole suite, so a test that counts requests must compare with a
 * count taken before, or use a target no other test asks for.
 */
#include "fetch/fetch.hpp"
#include "fetch/guard.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/gzip.hpp"
#include "support/test_server.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;

const std::string PRIV = "destination priv\u00e9e, locale ou r\u00e9serv\u00e9e refus\u00e9e : ";
// The text when the budget is used up before a request goes out; BODY_READ is the one for a budget
// that ends while the body is being read.
const std::string TOTAL = "d\u00e9lai d\u00e9pass\u00e9 : d\u00e9lai total de la requ\u00eate";
const std::string BODY_READ = "d\u00e9lai d\u00e9pass\u00e9 : lecture du corps";
// Passed as the byte cap by default. Routes answer with CAP and CAP + 1 bytes to test both sides
// of the limit.
constexpr std::uint64_t CAP = 1000;

using test::gzip;

// Encodes a body in pieces of at most 300 bytes, each led by its length in hexadecimal. 1000 bytes
// become chunks of 12c, 12c, 12c and 64, then the closing 0 chunk. No single chunk reaches CAP, so
// a reader has to add them up to notice an excess. An empty body gives the closing chunk alone.
std::string chunked(std::string_view body) {
  std::string out;
  while (!body.empty()) {
    const std::size_t n = std::min<std::size_t>(body.size(), 300);
    // Holds at most "12c\r\n" and the terminator, 6 bytes.
    char len[16];
    std::snprintf(len, sizeof len, "%zx\r\n", n);
    out += len;
    out.append(body.substr(0, n));
    out += "\r\n";
    body.remove_prefix(n);
  }
  return out + "0\r\n\r\n";
}

// One server for the whole suite; each test picks its route by path.
class FetchTest : public ::testing::Test {
 protected:
  // The route reads server_ and other_, which is sound because requests start only after both
  // pointers are set here.
  static void SetUpTestSuite() {
    server_ = new test::TestServer(&FetchTest::route);
    other_ = new test::TestServer([](test::Connection& c, const test::Request& r) {
      c.send(test::html_response("other:" + r.target));
    });
  }
  static void TearDownTestSuite() {
    delete server_;
    delete other_;
  }
  // Built anew for each test, so no client state passes from one test to the next.
  void SetUp() override { http_ = std::make_unique<HttpClient>(test::test_client(test::loopback_names(), ports())); }

  static std::vector<std::uint16_t> ports() { return {server_->port(), other_->port()}; }
  static std::string base() { return "http://site.test:" + std::to_string(server_->port()); }
  static std::string other_base() { return "http://other.test:" + std::to_string(other_->port()); }

  // The budget is in seconds and the cap in bytes. The path is appended to base(), so it must
  // start with a slash.
  Result<FetchResult> get(const std::string& path, std::uint64_t budget = 5, std::uint64_t cap = CAP) {
    return fetch_page(*http_, base() + path, budget, cap);
  }
  // Counts over the whole log of the main server, including earlier tests. The match is exact,
  // query included.
  std::size_t count(const std::string& target) const {
    std::size_t n = 0;
    for (const auto& r : server_->requests()) n += r.target == target;
    return n;
  }

  static void route(test::Connection& c, const test::Request& r) {
    const std::string& t = r.target;
    const std::string port = std::to_string(server_->port());
    // The non-empty body lets a followed redirect be told from a returned one: this text must
    // never turn up as a result.
    auto redirect = [&](int status, const std::string& location) {
      c.send(test::response(status, {"Location: " + location}, "redirect body"));
    };
    if (t == "/ok") return c.send(test::html_response("<p>ok</p>"));
    if (t.starts_with("/chain/")) {  // /chain/N redirects to /chain/N-1, /chain/0 answers
      // 7 is the length of "/chain/". Starting at /chain/4 takes four redirects and five requests.
      const int n = std::stoi(t.substr(7));
      if (n == 0) return c.send(test::html_response("end"));
      return redirect(302, "/chain/" + std::to_string(n - 1));
    }
    // Three forms of relative address in a row: "../c?x=1" from /rel/a/b gives /rel/c?x=1, "?y=2"
    // keeps the path and replaces the query, and "//site.test:..." keeps just the scheme.
    if (t == "/rel/a/b") return redirect(301, "../c?x=1");
    if (t == "/rel/c?x=1") return redirect(307, "?y=2");
    if (t == "/rel/c?y=2") return redirect(308, "//site.test:" + port + "/done#frag");
    if (t == "/done") return c.send(test::html_response("done"));
    if (t == "/abs") return redirect(303, other_base() + "/landing");
    if (t == "/to-private") return redirect(302, "http://10.0.0.7/");
    if (t == "/to-ftp") return redirect(302, "ftp://site.test/");
    if (t == "/to-port") return redirect(302, "https://site.test:8443/");
    // The port is one the client accepts, so this refusal has to come from the address the name
    // resolves to. The next route uses the same port, and there the name localhost is what is
    // refused.
    if (t == "/to-private-name") return redirect(302, "http://private.test:" + port + "/");
    if (t == "/to-loopback-name") return redirect(302, "http://localhost:" + port + "/");
    if (t == "/unparsable") return redirect(302, "http://exa mple.com/");
    // Over the URL limit: one that would not parse, one whose URL would be
    // short (the parser drops the tabs).
    if (t == "/long-location") return redirect(302, "http://exa mple.com/" + std::string(3000, 'a'));
    if (t == "/tabbed-location") return redirect(302, "/o" + std::string(3000, '\t') + "k");
    // Blanks and tabs around the value must be dropped, leaving /ok.
    if (t == "/padded") return redirect(302, " \t/ok\t ");
    if (t == "/empty-location") {
      return c.send(test::response(302, {"Location:"}, ""));
    }
    if (t == "/no-location") return c.send(test::response(301, {}, "no location here"));
    // A value with bytes outside ASCII is not followed; the answer itself becomes the result.
    if (t == "/bad-location") return c.send(test::response(302, {"Location: /caf\xC3\xA9"}, "kept"));
    if (t == "/300") return c.send(test::response(300, {"Location: /ok"}, "multiple"));
    if (t == "/304") return c.send(test::response(304, {"Location: /ok"}, "", false));
    if (t == "/404") return c.send(test::response(404, {"Content-Type: text/html"}, "missing page"));
    if (t == "/500") return c.send(test::response(500, {}, "boom"));
    if (t == "/exact") return c.send(test::response(200, {}, std::string(CAP, 'a')));
    if (t == "/over") return c.send(test::response(200, {}, std::string(CAP + 1, 'a')));
    // The announced 1001 bytes are CAP + 1. Three are sent, so the count of received bytes cannot
    // be what trips the cap.
    if (t == "/declared-over") {  // announces too much and then stalls
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\nabc");
      return c.pause(30s);
    }
    if (t == "/chunked-exact") {
      return c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(std::string(CAP, 'b')));
    }
    if (t == "/chunked-trailer") {
      return c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "3\r\nabc\r\n0\r\nContent-Type: text/html\r\n\r\n");
    }
    if (t == "/chunked-over") {
      return c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(std::string(CAP + 1, 'b')));
    }
    // 5000 equal letters compress to far fewer than CAP bytes, so a refusal shows that the decoded
    // size is measured.
    if (t == "/gzip-over") return c.send(test::response(200, {"Content-Encoding: gzip"}, gzip(std::string(5000, 'g'))));
    if (t == "/gzip-fits") return c.send(test::response(200, {"Content-Encoding: gzip"}, gzip(std::string(CAP, 'g'))));
    if (t == "/slow-head") {
      c.pause(30s);
      return c.send(test::html_response("late"));
    }
    // Ten of the 100 announced bytes arrive, then silence: the head is complete and the wait falls
    // in the body.
    if (t == "/stalled-body") {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part");
      return c.pause(30s);
    }
    if (t == "/no-type") return c.send(test::response(200, {}, "x"));
    if (t == "/odd-type") return c.send(test::response(200, {"Content-Type: text/html; charset=\xE9t\xE9"}, "x"));
    if (t == "/two-types") {
      return c.send(test::response(200, {"Content-Type: text/plain", "Content-Type: text/html"}, "x"));
    }
    if (t == "/latin1") {
      return c.send(test::response(200, {"Content-Type: text/html; charset=iso-8859-1"}, "caf\xE9 \xE0 la cr\xE8me"));
    }
    if (t == "/bom") return c.send(test::response(200, {}, "\xEF\xBB\xBFhi"));
    // Nine of the 100 announced bytes, then the end of the connection.
    if (t == "/reset") {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
      return;  // the connection closes early
    }
    c.send(test::response(404, {}, "unknown route"));
  }

  static test::TestServer* server_;
  static test::TestServer* other_;
  std::unique_ptr<HttpClient> http_;
};

// Null until SetUpTestSuite runs; base(), ports() and count() depend on them.
test::TestServer* FetchTest::server_ = nullptr;
test::TestServer* FetchTest::other_ = nullptr;

TEST_F(FetchTest, PlainPage) {
  auto r = get("/ok");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->final_url, base() + "/ok");
  EXPECT_EQ(r->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(r->body, "<p>ok</p>");
  EXPECT_EQ(r->body_bytes, 9u);
}

TEST_F(FetchTest, TypedTargetWithoutSchemeIsTriedOverHttps) {
  // "site.test:PORT/ok" has an opaque path: its "scheme" is refused.
  auto r = fetch_page(*http_, "site.test:" + std::to_string(server_->port()) + "/ok", 5, CAP);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "sch\u00e9ma refus\u00e9 : site.test (http/https seulement)");
  // Here there is no colon to be taken for a scheme; the blank in the host makes the URL invalid.
  auto bad = fetch_page(*http_, "exa mple.com", 5, CAP);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::InvalidUrl);
}

TEST_F(FetchTest, TargetTextLengthIsTestedBeforeParsing) {
  const std::string head = base() + "/";
  const std::string at_limit = head + std::string(MAX_URL_LENGTH - head.size(), 'a');
  // The text with its blanks is over MAX_URL_LENGTH and passes, so the limit applies after
  // trimming.
  auto fits = fetch_page(*http_, " \t" + at_limit + "\r\n", 5, CAP);
  ASSERT_TRUE(fits) << fits.error().text();
  EXPECT_EQ(fits->status, 404);  // asked for: no route of that name
  EXPECT_EQ(count("/" + std::string(MAX_URL_LENGTH - head.size(), 'a')), 1u);

  // Taken after the accepted request, so any request made for the texts below would show as a
  // difference.
  const std::size_t asked = server_->requests().size();
  // 0xFF bytes parsed would give InvalidUrl: "URL trop longue" says they were
  // refused unparsed.
  for (const std::string& text : {at_limit + "a", std::string(4096, '\xFF'), base() + std::string(4096, '\xFF'),
                                  std::string(64u << 20, '\xFF')}) {
    auto r = fetch_page(*http_, text, 5, CAP);
    ASSERT_FALSE(r) << text.size();
    EXPECT_EQ(r.error().kind(), ErrorKind::Blocked) << text.size();
    EXPECT_EQ(r.error().text(), "URL trop longue") << text.size();
  }
  EXPECT_EQ(server_->requests().size(), asked);
}

TEST_F(FetchTest, FourRedirectsAreFollowedTheFifthIsRefused) {
  auto four = get("/chain/4");
  ASSERT_TRUE(four) << four.error().text();
  EXPECT_EQ(four->final_url, base() + "/chain/0");
  EXPECT_EQ(four->body, "end");

  // The chain just followed has already reached /chain/0, so the count is not zero at this point.
  const auto before = count("/chain/0");
  auto five = get("/chain/5");
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error().kind(), ErrorKind::Blocked);
  EXPECT_EQ(five.error().text(), "trop de redirections");
  EXPECT_EQ(count("/chain/0"), before);  // no sixth request
  // Five requests, each response released without reading its body.
}

TEST_F(FetchTest, RelativeLocationsResolveAgainstTheCurrentUrl) {
  auto r = get("/rel/a/b");
  ASSERT_TRUE(r) << r.error().text();
  // The fragment from the last Location stays in final_url, although it is not sent to the server.
  EXPECT_EQ(r->final_url, base() + "/done#frag");
  EXPECT_EQ(r->body, "done");
  auto abs = get("/abs");
  ASSERT_TRUE(abs) << abs.error().text();
  EXPECT_EQ(abs->final_url, other_base() + "/landing");
  EXPECT_EQ(abs->body, "other:/landing");
  auto padded = get("/padded");
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->final_url, base() + "/ok");
}

TEST_F(FetchTest, RefusedRedirectTargetsAreNeverRequested) {
  struct Case {
    const char* path;
    ErrorKind kind;
    std::string text;
  };
  // Kinds tell the stages apart: a URL that does not parse gives InvalidUrl, while one refused for
  // scheme, port, host, address or length gives Blocked. The two long locations must be refused by
  // length before they are parsed.
  const Case cases[] = {
      {"/to-private", ErrorKind::Blocked, PRIV + "10.0.0.7"},
      {"/to-ftp", ErrorKind::Blocked, "sch\u00e9ma refus\u00e9 : ftp (http/https seulement)"},
      {"/to-port", ErrorKind::Blocked, "port refus\u00e9 : 8443 (80 et 443 seulement)"},
      {"/to-private-name", ErrorKind::Blocked, PRIV + "10.0.0.1"},
      {"/to-loopback-name", ErrorKind::Blocked, "h\u00f4te non public : localhost"},
      {"/unparsable", ErrorKind::InvalidUrl, "invalid URL: invalid domain character"},
      {"/long-location", ErrorKind::Blocked, "URL trop longue"},
      {"/tabbed-location", ErrorKind::Blocked, "URL trop longue"},
  };
  for (const auto& c : cases) {
    auto r = get(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind(), c.kind) << c.path;
    EXPECT_EQ(r.error().text(), c.text) << c.path;
  }
}

// Pins the order of two checks: the redirect count comes before the parsing of Location. The other
// way round, the error here would be InvalidUrl.
TEST_F(FetchTest, FifthRedirectIsRefusedEvenWithAnUnparsableLocation) {
  // Four redirects, then a fifth answer whose Location cannot be parsed.
  test::TestServer s([&](test::Connection& c, const test::Request& req) {
    // Targets are /0 to /4. The first four answers lead to the next number; the fifth carries the
    // bad Location.
    const int n = std::stoi(req.target.substr(1));
    if (n == 4) return c.send(test::response(302, {"Location: http://exa mple.com/"}, ""));
    c.send(test::response(302, {"Location: /" + std::to_string(n + 1)}, ""));
  });
  auto p = test::test_policy(test::loopback_names(), {s.port()});
  auto client = vx::testing::build_http_client_with(p).value();
  auto five = fetch_page(client, "http://site.test:" + std::to_string(s.port()) + "/0", 5, CAP);
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error().text(), "trop de redirections");
  // This server belongs to the test alone, so the total needs no earlier count to compare with.
  EXPECT_EQ(s.requests().size(), 5u);
}

TEST_F(FetchTest, AnswersThatAreNotFollowed) {
  struct Case {
    const char* path;
    std::uint16_t status;
    const char* body;
  };
  // A redirect status without a usable Location, and 300 and 304 even with one, are returned as
  // they are. Error statuses count as successful fetches too: callers must look at status.
  const Case cases[] = {
      {"/no-location", 301, "no location here"},
      {"/bad-location", 302, "kept"},
      {"/300", 300, "multiple"},
      {"/304", 304, ""},
      {"/404", 404, "missing page"},
      {"/500", 500, "boom"},
  };
  for (const auto& c : cases) {
    auto r = get(c.path);
    ASSERT_TRUE(r) << c.path << ": " << r.error().text();
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(r->body, c.body) << c.path;
    EXPECT_EQ(r->final_url, base() + c.path);
  }
}

// An empty Location resolves to the current URL, which makes a loop. The first request and four
// followed redirects make five, and the fifth answer is refused. The "#x" is not sent, so the
// logged target still matches.
TEST_F(FetchTest, EmptyLocationRequestsTheSameUrlAgain) {
  const auto before = count("/empty-location");
  auto r = fetch_page(*http_, base() + "/empty-location#x", 5, CAP);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "trop de redirections");
  EXPECT_EQ(count("/empty-location") - before, 5u);
}

TEST_F(FetchTest, BodyCap) {
  auto exact = get("/exact");
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->body_bytes, CAP);
  // The same limit met in three ways: a plain body, a sum of chunks and decoded gzip.
  for (const char* path : {"/over", "/chunked-over", "/gzip-over"}) {
    auto r = get(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().kind(), ErrorKind::TooLarge) << path;
    EXPECT_EQ(r.error().text(), "response too large (>1000 bytes)") << path;
  }
  auto chunked_exact = get("/chunked-exact");
  ASSERT_TRUE(chunked_exact);
  EXPECT_EQ(chunked_exact->body_bytes, CAP);
  auto trailer = get("/chunked-trailer");
  ASSERT_TRUE(trailer) << trailer.error().text();
  EXPECT_EQ(trailer->body, "abc");
  EXPECT_EQ(trailer->content_type, "text/plain");  // a trailer is not part of the head
  auto gz = get("/gzip-fits");
  ASSERT_TRUE(gz);
  EXPECT_EQ(gz->body, std::string(CAP, 'g'));
  EXPECT_EQ(gz->body_bytes, CAP);  // decoded bytes are counted
}

// The answer has to be judged by its Content-Length. A client that waited for the body would end
// in a time-out and not in TooLarge.
TEST_F(FetchTest, AnnouncedLengthIsRefusedBeforeTheBody) {
  const auto t0 = std::chrono::steady_clock::now();
  auto r = get("/declared-over");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::TooLarge);
  // Did not wait for the stalled body: that would last until the budget of
  // 5 s (the server stalls for longer).
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
}

TEST_F(FetchTest, Deadlines) {
  // A budget of 0 sends nothing.
  const auto before = server_->requests().size();
  // The budget is spent before the start, which gives the TOTAL text.
  auto zero = get("/ok", 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().text(), TOTAL);
  EXPECT_EQ(server_->requests().size(), before);
  // ... but the URL is checked first.
  EXPECT_EQ(fetch_page(*http_, "ftp://site.test/", 0, CAP).error().kind(), ErrorKind::Blocked);

  const auto t0 = std::chrono::steady_clock::now();
  auto slow = get("/slow-head", 1);
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind(), ErrorKind::Timeout);
  // Cut at the budget of 1 s, counted from the call (the slack is the
  // rounding of the client's own clock); the server would answer only after
  // 30 s.
  EXPECT_GE(took, 900ms);
  // Wide enough for a loaded machine, yet well under the 30 s the server stalls.
  EXPECT_LT(took, 10s);

  const auto t1 = std::chrono::steady_clock::now();
  auto stalled = get("/stalled-body", 1);
  const auto took1 = std::chrono::steady_clock::now() - t1;
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind(), ErrorKind::Timeout);
  // The text names the body because the head had already arrived when the budget ran out.
  EXPECT_EQ(stalled.error().text(), BODY_READ);
  EXPECT_GE(took1, 900ms);
  EXPECT_LT(took1, 10s);
}

// A body cut short is an error, never a shorter page: the nine bytes received are not returned.
TEST_F(FetchTest, BrokenBodyIsAFetchFailure) {
  auto r = get("/reset");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Fetch);
  EXPECT_TRUE(r.error().text().starts_with("fetch failed: ")) << r.error().text();
}

TEST_F(FetchTest, ContentTypeAndCharset) {
  EXPECT_EQ(get("/no-type")->content_type, "");
  // A value with bytes outside ASCII is reported as empty, like a missing header.
  EXPECT_EQ(get("/odd-type")->content_type, "");
  // Of two Content-Type headers, the first counts.
  EXPECT_EQ(get("/two-types")->content_type, "text/plain");
  auto latin = get("/latin1");
  ASSERT_TRUE(latin);
  // The declared iso-8859-1 is not applied. The body is read as UTF-8, where E9, E0 and E8 in
  // these places are invalid and become one U+FFFD each.
  EXPECT_EQ(latin->body, "caf\uFFFD \uFFFD la cr\uFFFDme");
  // Counts the 15 bytes received, not the 21 of the decoded text, in which each replacement takes
  // three.
  EXPECT_EQ(latin->body_bytes, 15u);
  // A leading byte order mark is kept in the body.
  EXPECT_EQ(get("/bom")->body, "\uFEFFhi");
}

TEST_F(FetchTest, ElapsedCoversEveryHop) {
  auto slow_server = test::TestServer([](test::Connection& c, const test::Request& req) {
    c.pause(150ms);
    if (req.target == "/a") return c.send(test::response(302, {"Location: /b"}, ""));
    c.send(test::html_response("b"));
  });
  auto client = test::test_client(test::loopback_names(), {slow_server.port()});
  auto timed = fetch_page(client, "http://site.test:" + std::to_string(slow_server.port()) + "/a", 5, CAP);
  ASSERT_TRUE(timed) << timed.error().text();
  // Two answers, each held back 150 ms. A clock restarted at the redirect would show about half.
  EXPECT_GE(timed->elapsed_ms, 300u);
}

TEST_F(FetchTest, FailedLookupInsideTheClient) {
  // A name whose lookup fails inside the client: Blocked with the resolver's text alone.
  auto unknown = fetch_page(*http_, "http://nowhere.test:" + std::to_string(server_->port()) + "/", 5, CAP);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), ErrorKind::Blocked);
  EXPECT_EQ(unknown.error().text(),
            "r\u00e9solution DNS impossible pour nowhere.test : Name or service not known");
}

TEST_F(FetchTest, SlowLookupInsideTheClientIsBlockedWithTheTimeoutText) {
  auto fake = test::loopback_names();
  // Must come before the fetch, so that the lookup cannot answer first.
  fake->hold();  // no answer before the time-out, however late it comes
  auto p = test::test_policy(fake, ports());
  // Far below the budget of 5 s, so the lookup limit is the one that ends the fetch. The kind is
  // Blocked even so, not Timeout.
  p.dns_timeout = 100ms;
  auto client = vx::testing::build_http_client_with(p).value();
  auto r = fetch_page(client, base() + "/ok", 5, CAP);
  // Done before the assertions: a failing ASSERT leaves the test at once and would leave the
  // lookup held.
  fake->release();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Blocked);
  EXPECT_EQ(r.error().text(), "d\u00e9lai d\u00e9pass\u00e9 : r\u00e9solution DNS de site.test");
  // Waits for the late lookup to end, so that it does not run on into later tests.
  EXPECT_TRUE(fake->wait_finished(30s));
}

TEST(DecodeUtf8Lossy, WhatwgReplacement) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A sequence that starts well and breaks off gives one replacement for the part read; a byte
  // that cannot continue what came before starts anew. So E2 82 gives one, but ED A0 80 gives
  // three: A0 may not follow ED, and A0 and 80 cannot start a character. F4 90 80 80 would lie
  // above U+10FFFF and gives four.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xFF", "\uFFFD"},
      {"a\x80z", "a\uFFFDz"},
      {"\xE2\x82", "\uFFFD"},           // truncated sequence: one replacement
      {"\xE2\x82z", "\uFFFDz"},
      {"\xF0\x9F\x98", "\uFFFD"},
      {"\xF0\x9F\x98\x80", "\U0001F600"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogates are not UTF-8
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xEF\xBB\xBF", "\uFEFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out);
  // Empty text passes, as do tab, space and "~" (7E). DEL (7F) and bytes from 80 up do not.
  EXPECT_TRUE(is_visible_ascii(""));
  EXPECT_TRUE(is_visible_ascii("a\tb ~"));
  EXPECT_FALSE(is_visible_ascii("a\x7F"));
  EXPECT_FALSE(is_visible_ascii("\xC3\xA9"));
}

}  // namespace
}  // namespace vx
