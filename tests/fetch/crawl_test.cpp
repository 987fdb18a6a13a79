/*
 * Checks the site crawler end to end over loopback, the key its links are reduced to, and the JSON
 * form of its result. The fixture starts two servers, then builds a client from their ports and a
 * fake name lookup, so the servers must exist before the client. A test crawls from one server,
 * whose handler picks a canned answer by path, and then compares the returned pages and broken
 * links with that server's request log. Servers and log are new for each test, so request counts
 * start at zero.
 */
#include "fetch/crawl.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "fetch/crawl_json.hpp"
#include "support/test_server.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;

TEST(NormalizeUrl, CrawlKeys) {
  struct Case {
    const char* in;
    const char* key;
  };
  const Case cases[] = {
      {"https://example.com/", "https://example.com"},
      {"https://example.com", "https://example.com"},
      {"https://example.com//", "https://example.com"},
      {"https://example.com/a/", "https://example.com/a"},
      {"https://example.com/a//", "https://example.com/a"},
      {"https://example.com/a?x=1#f", "https://example.com/a"},
      {"https://example.com/a#f?x", "https://example.com/a"},
      {"https://example.com/?q=/", "https://example.com"},
      {"https://", "https://"},
      {"https:///", "https://"},
      {"HTTPS://Example.COM/A/", "HTTPS://Example.COM/A"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_url(c.in), c.key) << c.in;
}

// A small site on site.test, with a neighbour on other.test.
class CrawlTest : public ::testing::Test {
 protected:
  // The handler of site_ captures this and calls other(), which reads other_. It runs when a
  // request arrives, by which time both servers exist.
  CrawlTest()
      : other_([](test::Connection& c, const test::Request&) {
          c.send(test::html_response("<a href=\"/x\">x</a><a href=\"/y\">y</a>"));
        }),
        site_([this](test::Connection& c, const test::Request& r) { route(c, r); }) {
    fake_ = test::loopback_names();
    http_ = std::make_unique<HttpClient>(test::test_client(fake_, {site_.port(), other_.port()}));
  }

  std::string site() const { return "http://site.test:" + std::to_string(site_.port()); }
  std::string other() const { return "http://other.test:" + std::to_string(other_.port()); }

  // Runs for each request to site_. The query is part of the target, so "/a?x=1" would match no
  // route here and end in the 404 at the bottom.
  void route(test::Connection& c, const test::Request& r) {
    const std::string& t = r.target;
    const std::string port = std::to_string(site_.port());
    if (t == "/") {
      return c.send(test::html_response(
          "<html><body>"
          "<a href=\"/a\">a</a> <a href=\"/b/\">b</a> <a href=\"/a?x=1#frag\">a again</a>"
          "<a href=\"#top\">top</a> <a href=\"mailto:me@site.test\">m</a> <a href=\"MAILTO:me@site.test\">M</a>"
          "<a href=\"tel:+33100000000\">t</a> <a href=\"javascript:void(0)\">j</a>"
          "<a href=\"JavaScript:void(0)\">J</a> <a href=\"ftp://site.test/file\">f</a>"
          "<a href=\"" + other() + "/ext?utm=1\">ext</a> <a href=\"http://www.site.test:" + port + "/sub/\">sub</a>"
          "<a href=\"/Z\">Z</a> <a href=\"/missing\">404</a> <a href=\"/doc.pdf\">pdf</a>"
          "<a href=\"/loop\">loop</a> <a href=\"  /a  \">spaced</a> <a href=\"http://[bad\">bad</a>"
          "<a href=\"https://site.test:" + port + "/secure\">tls</a>"
          "</body></html>"));
    }
    if (t == "/a") return c.send(test::html_response("<a href=\"/\">home</a><a href=\"/b\">b</a>"));
    // The relative "a" resolves against /b to /a, the same key as "/a#x", so the page ends with
    // one internal link.
    if (t == "/b") return c.send(test::html_response("<a href=\"a\">a</a><a href=\"/a#x\">a</a>"));
    if (t == "/Z") return c.send(test::html_response("<p>capital</p>"));
    if (t == "/missing") return c.send(test::response(404, {"Content-Type: text/html"}, "<p>missing</p>"));
    if (t == "/doc.pdf") return c.send(test::response(200, {"Content-Type: application/pdf"}, "%PDF-1.4"));
    // Leads back to the start page, so a crawl that reaches /loop asks for "/" a second time.
    if (t == "/loop") return c.send(test::response(301, {"Location: /"}, ""));
    if (t == "/hop") return c.send(test::response(302, {"Location: " + other() + "/"}, ""));
    // '4' sorts before 'a', so /pace-404 is fetched between the two HTML pages although both links
    // sit on the same page.
    if (t == "/pace") return c.send(test::html_response("<a href=\"/pace-404\">x</a><a href=\"/pace-a\">a</a>"));
    if (t == "/pace-404") return c.send(test::response(404, {}, ""));
    if (t == "/pace-a") return c.send(test::html_response("<p>a</p>"));
    c.send(test::response(404, {}, ""));
  }

  // Targets in the order of the log of site_. Requests to other_ are not in it.
  std::vector<std::string> fetched() const {
    std::vector<std::string> out;
    for (const auto& r : site_.requests()) out.push_back(r.target);
    return out;
  }

  // Members are destroyed in reverse order: the client goes first, then the servers it talks to,
  // and other_ outlives site_, whose handler refers to it.
  test::TestServer other_;
  test::TestServer site_;
  std::shared_ptr<test::FakeLookup> fake_;
  std::unique_ptr<HttpClient> http_;
};

TEST_F(CrawlTest, BreadthFirstWithinTheStartHost) {
  // The blanks around the start must be trimmed; the limit of 50 is far above the eight requests
  // expected, so it does not shape the result.
  auto r = crawl_site(*http_, "  " + site() + "  ", 50, 0ms);
  ASSERT_TRUE(r) << r.error().text();
  const std::string s = site();
  EXPECT_EQ(r->start, s + "/");
  // Byte order: capitals first; "https" after every "http:" key.
  // The TLS attempt on the plain server leaves no request behind.
  EXPECT_EQ(fetched(), (std::vector<std::string>{"/", "/Z", "/a", "/b", "/doc.pdf", "/loop", "/", "/missing"}));

  // Eight requests give five pages: /doc.pdf and /missing make none, and /loop with the "/" it
  // leads to makes one.
  ASSERT_EQ(r->pages.size(), 5u);
  const auto& home = r->pages[0];
  EXPECT_EQ(home.url, s + "/");
  EXPECT_EQ(home.status, 200);
  // Links are listed whether or not they later prove to be pages, so the PDF, the 404 and the
  // https address are here. The https one is internal because the host matches, despite the other
  // scheme.
  EXPECT_EQ(home.internal_links,
            (std::vector<std::string>{s + "/Z", s + "/a", s + "/b", s + "/doc.pdf", s + "/loop", s + "/missing",
                                      "https://site.test:" + std::to_string(site_.port()) + "/secure"}));
  EXPECT_EQ(home.external_links,
            (std::vector<std::string>{other() + "/ext", "http://www.site.test:" + std::to_string(site_.port()) + "/sub"}));
  EXPECT_NE(home.body.find("/doc.pdf"), std::string::npos);
  EXPECT_GE(home.load_time_s, 0.0);

  EXPECT_EQ(r->pages[1].url, s + "/Z");
  EXPECT_EQ(r->pages[2].url, s + "/a");
  // The link to "/" is stored as its key, without the slash, whereas the url of a page keeps it.
  EXPECT_EQ(r->pages[2].internal_links, (std::vector<std::string>{s, s + "/b"}));
  EXPECT_EQ(r->pages[3].url, s + "/b");
  EXPECT_EQ(r->pages[3].internal_links, (std::vector<std::string>{s + "/a"}));
  EXPECT_EQ(r->pages[4].url, s + "/");  // /loop, after its redirect

  // The PDF is neither a page nor a broken link; the TLS failure and the 404 are.
  ASSERT_EQ(r->broken_links.size(), 2u);
  // The source is the page's url, with its slash, and the target is the link's key.
  EXPECT_EQ(r->broken_links[0], (BrokenLink{s + "/", s + "/missing", 404}));
  // Status 0 marks a link that gave no HTTP answer at all.
  EXPECT_EQ(r->broken_links[1],
            (BrokenLink{s + "/", "https://site.test:" + std::to_string(site_.port()) + "/secure", 0}));
}

TEST_F(CrawlTest, MaxPagesCountsEveryFetch) {
  auto two = crawl_site(*http_, site(), 2, 0ms);
  ASSERT_TRUE(two);
  EXPECT_EQ(fetched(), (std::vector<std::string>{"/", "/Z"}));
  EXPECT_EQ(two->pages.size(), 2u);

  auto none = crawl_site(*http_, "site.test:" + std::to_string(site_.port()), 0, 0ms);
  ASSERT_FALSE(none);  // without "://" the host is taken for a scheme
  // With a limit of 0 the start is still checked and reported, but nothing is requested.
  auto zero = crawl_site(*http_, site(), 0, 0ms);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->start, site() + "/");
  EXPECT_TRUE(zero->pages.empty());
  EXPECT_TRUE(zero->broken_links.empty());
  // Still the two requests of the first crawl: the log runs on through the whole test.
  EXPECT_EQ(fetched().size(), 2u);
}

// The final address decides what a page's links are. The host of the crawl stays site.test, so /x
// and /y on other.test count as external and nothing is left to fetch.
TEST_F(CrawlTest, RedirectToAnotherHostEndsTheCrawl) {
  auto r = crawl_site(*http_, site() + "/hop", 20, 0ms);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->pages.size(), 1u);
  EXPECT_EQ(r->pages[0].url, other() + "/");
  EXPECT_TRUE(r->pages[0].internal_links.empty());
  EXPECT_EQ(r->pages[0].external_links, (std::vector<std::string>{other() + "/x", other() + "/y"}));
}

TEST_F(CrawlTest, PauseFollowsHtmlPagesButNotErrorStatuses) {
  constexpr auto pause = 1000ms;
  auto r = crawl_site(*http_, site() + "/pace", 10, pause);
  ASSERT_TRUE(r);
  const auto reqs = site_.requests();
  // The indexes used below need exactly these three arrivals.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].target, "/pace-404");
  EXPECT_EQ(reqs[2].target, "/pace-a");
  // The pause comes after the answer that the server sent after seeing the
  // request, so it shows whole between two arrivals, whatever the latencies.
  EXPECT_GE(reqs[1].at - reqs[0].at, pause);  // after an HTML page
  // None after a 404: a pause there would put the arrivals a whole pause
  // apart; the rest is room for a loaded machine.
  EXPECT_LT(reqs[2].at - reqs[1].at, pause);
  EXPECT_EQ(r->broken_links.size(), 1u);
}

// A refused start fails the whole crawl with an error, unlike a refused connection, which becomes
// a broken link in UnreachableStartIsOneBrokenLink.
TEST_F(CrawlTest, StartChecks) {
  EXPECT_EQ(crawl_site(*http_, "http://localhost/", 5, 0ms).error().text(), "h\u00f4te non public : localhost");
  EXPECT_EQ(crawl_site(*http_, "http://site.test:1/", 5, 0ms).error().text(),
            "port refus\u00e9 : 1 (80 et 443 seulement)");
  EXPECT_EQ(crawl_site(*http_, "http://nowhere.test:" + std::to_string(site_.port()) + "/", 5, 0ms).error().text(),
            "r\u00e9solution DNS impossible pour nowhere.test : Name or service not known");
  EXPECT_EQ(crawl_site(*http_, "http://private.test:" + std::to_string(site_.port()) + "/", 5, 0ms).error().text(),
            "destination priv\u00e9e, locale ou r\u00e9serv\u00e9e refus\u00e9e : 10.0.0.1");
  EXPECT_EQ(crawl_site(*http_, "http://exa mple.com", 5, 0ms).error().kind(), ErrorKind::InvalidUrl);
  // The length limit is on the trimmed text, before parsing.
  const std::string head = site() + "/";
  // Exactly MAX_URL_LENGTH characters. The blanks added in the next call would put it over if they
  // were counted. The server answers 404 to it, which still is a successful crawl.
  const std::string at_limit = head + std::string(MAX_URL_LENGTH - head.size(), 'a');
  EXPECT_TRUE(crawl_site(*http_, "   " + at_limit + "  ", 1, 0ms));
  EXPECT_EQ(crawl_site(*http_, at_limit + "a", 1, 0ms).error().text(), "URL trop longue");
  EXPECT_TRUE(fake_->calls().size() > 0);
}

TEST_F(CrawlTest, UnreachableStartIsOneBrokenLink) {
  std::uint16_t closed_port;
  {
    // Lives just long enough to obtain a port; once the block ends, nothing of this test listens
    // on it.
    test::TestServer gone([](test::Connection&, const test::Request&) {});
    closed_port = gone.port();
  }
  // A client of its own, since the fixture's client was built with the ports of site_ and other_.
  auto http = test::test_client(fake_, {closed_port});
  auto r = crawl_site(http, "http://site.test:" + std::to_string(closed_port) + "/", 5, 1000ms);
  ASSERT_TRUE(r);
  const std::string start = "http://site.test:" + std::to_string(closed_port) + "/";
  EXPECT_EQ(r->start, start);
  EXPECT_TRUE(r->pages.empty());
  ASSERT_EQ(r->broken_links.size(), 1u);
  // The start serves as its own source: first as the full url with its slash, then as the key
  // without it.
  EXPECT_EQ(r->broken_links[0], (BrokenLink{start, "http://site.test:" + std::to_string(closed_port), 0}));
}

TEST(CrawlJson, PrettyDocumentWithoutBodies) {
  CrawlResult r;
  r.start = "https://example.com/";
  CrawlPage p;
  p.url = "https://example.com/";
  p.status = 200;
  p.load_time_s = 0.25;
  p.internal_links = {"https://example.com/a"};
  // Filled so that a writer that included bodies would fail the exact comparison below.
  p.body = "<p>never written</p>";
  r.pages.push_back(p);
  r.broken_links.push_back(BrokenLink{"https://example.com/", "https://example.com/b", 404});
  auto json = write_crawl_json(r);
  ASSERT_TRUE(json);
  EXPECT_EQ(*json,
            "{\n"
            "  \"start\": \"https://example.com/\",\n"
            "  \"pages\": [\n"
            "    {\n"
            "      \"url\": \"https://example.com/\",\n"
            "      \"status\": 200,\n"
            "      \"load_time_s\": 0.25,\n"
            "      \"internal_links\": [\n"
            "        \"https://example.com/a\"\n"
            "      ],\n"
            "      \"external_links\": []\n"
            "    }\n"
            "  ],\n"
            "  \"broken_links\": [\n"
            "    {\n"
            "      \"source_url\": \"https://example.com/\",\n"
            "      \"broken_url\": \"https://example.com/b\",\n"
            "      \"status_code\": 404\n"
            "    }\n"
            "  ]\n"
            "}");
  // Empty lists stay on one line as "[]", and the keys are written even when there is nothing to
  // list.
  CrawlResult empty;
  empty.start = "https://example.com/";
  EXPECT_EQ(*write_crawl_json(empty),
            "{\n  \"start\": \"https://example.com/\",\n  \"pages\": [],\n  \"broken_links\": []\n}");
}

}  // namespace
}  // namespace vx
