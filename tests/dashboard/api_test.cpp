// The dashboard's HTTP answers: the checks before routing, the route table,
// the body reader, every route with its status, type and body, downloads,
// and a request hidden in a refused request's body.

#include <gtest/gtest.h>

#include "dashboard/page.hpp"
#include "dashboard_fixture.hpp"
#include "fetch/guard.hpp"
#include "product/export.hpp"
#include "product/geo_kit_run.hpp"
#include "product/markdown.hpp"
#include "records/version.hpp"
#include "store/missions.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"

namespace {

using namespace vx;
using namespace vx::testing_dashboard;
using ordered = nlohmann::ordered_json;

const std::string HOST_REFUSED_BODY = "{\"error\":\"h\u00f4te refus\u00e9 (tableau de bord local uniquement)\"}";
const std::string JSON_REQUIRED_BODY = "{\"error\":\"Content-Type application/json requis\"}";
const std::string NOT_FOUND_BODY = "{\"error\":\"not found\"}";
const std::string ID_BODY = "{\"error\":\"id\"}";

// Builds a small page whose title appears in both the title element and the h1, so a test changes
// both by passing another title. The texts are pasted in without HTML escaping, which lets extra
// carry markup; a title with < or & would change the page's structure.
std::string home_page(const std::string& title, const std::string& extra = "") {
  return "<html><head><title>" + title +
         "</title><meta name=\"description\" content=\"Une page de test assez longue pour un audit.\">"
         "</head><body><h1>" +
         title + "</h1><p>Bonjour, ceci est une page de test avec quelques mots.</p>" + extra + "</body></html>";
}

// Pins the whole body of the first screen on a fresh database: every list is present and empty
// rather than missing, and the keys come in alphabetical order. The rule version is written out
// here, so changing it in the product makes this test fail, while the product's name and version
// follow their constants.
TEST_F(DashboardTest, HomeOfAnEmptyDatabase) {
  const Reply r = get("/api/home");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.body,
            "{\"cards\":[],\"missions\":[],\"product\":\"" + std::string(PRODUCT_NAME) +
                "\",\"rule_version\":\"vantorix-kx-0.1.0\",\"sites\":[],\"situations\":[],\"version\":\"" +
                PRODUCT_VERSION + "\"}");
  // The query is cut off.
  EXPECT_EQ(get("/api/home?x=1&y=/").body, r.body);
  // A question mark with nothing after it is cut off as well.
  EXPECT_EQ(get("/api/home?").body, r.body);
}

// The page answers to exactly two paths, compared with case, once the query is removed: "/?v=2" is
// read as "/", while "/INDEX.html" is another path and gets 404. The body is compared with the
// embedded constant, so any rewriting on the way out would show.
TEST_F(DashboardTest, PageIsServedAsEmbeddedWithoutCacheOrCorsHeaders) {
  for (const std::string target : {"/", "/index.html", "/?v=2"}) {
    const Reply r = get(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.body, std::string(DASHBOARD_PAGE));
    EXPECT_FALSE(r.header("access-control-allow-origin"));
    EXPECT_FALSE(r.header("cache-control"));
    EXPECT_EQ(r.header("connection"), "close");
  }
  EXPECT_EQ(get("/index.htm").status, 404);
  EXPECT_EQ(get("/INDEX.html").status, 404);
}

TEST_F(DashboardTest, AnswersAreNeverCompressed) {
  const std::string plain = get("/api/home").body;
  for (const std::string enc : {"gzip", "br", "gzip, deflate, br, zstd", "*"}) {
    for (const std::string target : {"/", "/api/home"}) {
      const Reply r =
          send_raw("GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\nAccept-Encoding: " + enc + "\r\n\r\n");
      EXPECT_EQ(r.status, 200);
      EXPECT_FALSE(r.header("content-encoding")) << enc << " " << target;
      // The header alone would not be enough: a body compressed without announcing it is caught by
      // comparing it with the uncompressed one.
      EXPECT_EQ(r.body, target == "/" ? std::string(DASHBOARD_PAGE) : plain) << enc;
    }
  }
}

// A byte range asked for changes nothing: the whole answer, its own status.
TEST_F(DashboardTest, RangesAreIgnored) {
  // Error answers are in the table with the successes, because a range applied after routing would
  // touch them too. A server that honoured ranges would answer 206 with part of the body, or 416
  // for a range it cannot satisfy.
  const struct {
    std::string target;
    int status;
    std::string body;
  } whole[] = {
      {"/", 200, std::string(DASHBOARD_PAGE)},
      {"/api/home", 200, get("/api/home").body},
      {"/api/sites/x", 500, "{\"error\":\"id\"}"},
      {"/api/nothing", 404, "{\"error\":\"not found\"}"},
  };
  for (const auto& w : whole) {
    // The forms are a range from the start, the last five bytes, a range starting at byte 100000,
    // two ranges at once and one that is not numeric.
    for (const std::string range : {"bytes=0-10", "bytes=-5", "bytes=100000-200000", "bytes=0-1,4-5", "bytes=x-y"}) {
      const Reply r = send_raw("GET " + w.target + " HTTP/1.1\r\nHost: " + host() + "\r\nRange: " + range + "\r\n\r\n");
      EXPECT_EQ(r.status, w.status) << w.target << " " << range;
      EXPECT_EQ(r.body, w.body) << w.target << " " << range;
      EXPECT_FALSE(r.header("content-range")) << w.target << " " << range;
    }
  }
}

TEST_F(DashboardTest, HostCheck) {
  const std::string p = std::to_string(port_);
  const struct {
    std::string host;
    int status;
  } cases[] = {
      {"127.0.0.1:" + p, 200},
      {"localhost:" + p, 200},
      {"LOCALHOST:" + p, 200},
      {"Localhost:" + p, 200},
      {"localhost", 403},
      {"127.0.0.1", 403},
      {"127.0.0.1:" + p + ".", 403},
      {"127.0.0.1.:" + p, 403},
      {"[::1]:" + p, 403},
      {"127.0.0.1:" + std::to_string(port_ + 1), 403},
      {"127.0.0.1:0" + p, 403},
      {"evil.example:" + p, 403},
      {"", 403},
  };
  for (const auto& c : cases) {
    // Both the page and an API route are asked, since the check comes before routing and has to
    // cover the two alike.
    for (const std::string target : {"/", "/api/home"}) {
      const Reply r = send_raw("GET " + target + " HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n");
      EXPECT_EQ(r.status, c.status) << c.host << " " << target;
      if (c.status == 403) {
        EXPECT_EQ(r.body, HOST_REFUSED_BODY);
        EXPECT_EQ(r.header("content-type"), "application/json");
      }
    }
  }
  // The header name in any case; without any Host header (HTTP/1.0) the page is refused too.
  EXPECT_EQ(send_raw("GET /api/home HTTP/1.1\r\nhOsT: localhost:" + p + "\r\n\r\n").status, 200);
  EXPECT_EQ(send_raw("GET / HTTP/1.0\r\n\r\n").body, HOST_REFUSED_BODY);
  // More than one Host header is malformed, whichever comes first.
  EXPECT_EQ(send_raw("GET /api/home HTTP/1.1\r\nHost: evil:1\r\nHost: localhost:" + p + "\r\n\r\n").status, 400);
}

// The type is matched as a prefix, without regard to case: a charset parameter may follow, but
// "application/jso", one letter short, is refused. An empty type and a missing header count as
// wrong. The accepted cases all post the same origin, so the later ones are answered with the site
// stored by the first and still get 200.
TEST_F(DashboardTest, ContentTypeCheckOnPostOnly) {
  const std::string body = R"({"name":"A","origin":"https://a.example"})";
  const struct {
    std::optional<std::string> type;
    int status;
  } cases[] = {
      {"application/json", 200},
      {"Application/JSON; charset=UTF-8", 200},
      {"application/json-seq", 200},  // begins with application/json
      {"text/plain", 403},
      {"application/jso", 403},
      {"application/x-www-form-urlencoded", 403},
      {"multipart/form-data; boundary=x", 403},
      {"", 403},
      {std::nullopt, 403},
  };
  for (const auto& c : cases) {
    const Reply r = request("POST", "/api/sites", body, c.type);
    EXPECT_EQ(r.status, c.status) << c.type.value_or("(none)");
    if (c.status == 403) {
      EXPECT_EQ(r.body, JSON_REQUIRED_BODY);
    }
  }
  // GETs skip the check, whatever they declare.
  EXPECT_EQ(request("GET", "/api/home", "", "text/plain").status, 200);
  EXPECT_EQ(request("GET", "/api/home", "", std::nullopt).status, 200);
  // Both wrong: the Host answer.
  const Reply both = send_raw("POST /api/sites HTTP/1.1\r\nHost: evil:1\r\nContent-Type: text/plain\r\n"
                              "Content-Length: 2\r\n\r\n{}");
  // Two checks fail here and both answer 403, so only the body tells which one ran first: the Host
  // check comes before the type check.
  EXPECT_EQ(both.status, 403);
  EXPECT_EQ(both.body, HOST_REFUSED_BODY);
}

// A route is a method and an exact path together. The table holds known paths asked with the wrong
// method, a trailing slash, another case, and "/api/%68ome", which would be /api/home if percent
// escapes were decoded. The POST cases reach 404 only because the request passes the Host and type
// checks first; otherwise they would get 403.
TEST_F(DashboardTest, RoutesThatDoNotExist) {
  const struct {
    std::string method;
    std::string target;
  } cases[] = {
      {"POST", "/api/home"},          {"GET", "/api/citability"},      {"GET", "/api/geo-kit"},
      {"PUT", "/api/sites"},          {"HEAD", "/"},                   {"DELETE", "/api/sites/1"},
      {"OPTIONS", "/api/home"},       {"PATCH", "/api/sites/1"},       {"GET", "/api/sites"},
      {"GET", "/api/sites/1/pages"},  {"GET", "/api/sites/1/export.md/"}, {"GET", "/api/Home"},
      {"GET", "/api/home/"},          {"GET", "/api/%68ome"},          {"POST", "/api/sites/"},
      {"POST", "/api/sites/1/verify"}, {"POST", "/api/missions/1/audit"}, {"POST", "/api/missions/verify"},
      {"GET", "/api/missions/1/verify"}, {"GET", "/nothing"},
  };
  for (const auto& c : cases) {
    const Reply r = request(c.method, c.target, "");
    EXPECT_EQ(r.status, 404) << c.method << " " << c.target;
    // An answer to HEAD carries no body, so there is only its status to compare.
    if (c.method != "HEAD") {
      EXPECT_EQ(r.body, NOT_FOUND_BODY) << c.method << " " << c.target;
    }
    EXPECT_FALSE(r.header("access-control-allow-origin"));
    EXPECT_FALSE(r.header("access-control-allow-methods"));
  }
  // A preflight as a browser sends it gets nothing that would allow the call.
  const Reply pre = send_raw("OPTIONS /api/sites HTTP/1.1\r\nHost: " + host() +
                             "\r\nOrigin: https://evil.example\r\nAccess-Control-Request-Method: POST\r\n\r\n");
  EXPECT_EQ(pre.status, 404);
  EXPECT_FALSE(pre.header("access-control-allow-origin"));
}

// An id is the text left between the fixed parts of the path, read as a signed 64-bit decimal
// number. Text that does not parse gives the error "id"; a number that parses but has no row gives
// a message naming it. So "/api/sites/1/2/diff" is not a 404: its id text is "1/2", which is no
// number.
TEST_F(DashboardTest, IdsInPaths) {
  {
    // The block closes the test's own handle on the database before the first request is sent. The
    // database is fresh, so this site gets id 1, the one the successful cases ask for.
    Store db = open_db();
    ASSERT_TRUE(insert_site(db, "Sept", "https://sept.example", {}).ok());  // id 1
  }
  // The limits are tried from both sides: 9223372036854775807 parses and is looked up, while one
  // more overflows and gives "id"; the same holds around -9223372036854775808. A plus sign and
  // leading zeros are accepted, so "+1" and "0001" both find site 1, but "%31" is not decoded to
  // "1".
  const struct {
    std::string method;
    std::string target;
    int status;
    std::string error;  // empty: success
  } cases[] = {
      {"GET", "/api/sites/abc", 500, "id"},
      {"GET", "/api/sites/", 500, "id"},
      {"GET", "/api/sites/+", 500, "id"},
      {"GET", "/api/sites/1a", 500, "id"},
      {"GET", "/api/sites/%31", 500, "id"},
      {"GET", "/api/sites//export.md", 500, "id"},
      {"GET", "/api/sites//export.json", 500, "id"},
      {"GET", "/api/sites/1/2/diff", 500, "id"},
      {"GET", "/api/sites/9223372036854775808", 500, "id"},
      {"GET", "/api/sites/-9223372036854775809", 500, "id"},
      {"GET", "/api/sites/+1", 200, ""},
      {"GET", "/api/sites/0001", 200, ""},
      {"GET", "/api/sites/-7", 500, "site -7 introuvable"},
      {"GET", "/api/sites/9223372036854775807", 500, "site 9223372036854775807 introuvable"},
      {"GET", "/api/sites/-9223372036854775808", 500, "site -9223372036854775808 introuvable"},
      {"POST", "/api/sites/x/audit", 500, "id"},
      {"POST", "/api/sites//missions", 500, "id"},
      {"POST", "/api/missions/1.0/verify", 500, "id"},
      {"POST", "/api/missions/4/verify", 500, "mission 4 introuvable"},
      {"POST", "/api/sites/4/audit", 500, "site 4 introuvable"},
      {"GET", "/api/sites/1/export.md", 500,
       "aucun audit enregistr\u00e9 pour le site 1 \u2014 lancez `vantorix audit 1`"},
  };
  for (const auto& c : cases) {
    const Reply r = request(c.method, c.target, "");
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << r.body;
    EXPECT_EQ(r.header("content-type"), "application/json") << c.target;
    // For the successful cases only the status and the type are compared.
    if (!c.error.empty()) {
      EXPECT_EQ(r.body, nlohmann::json({{"error", c.error}}).dump()) << c.target;
    }
  }
}

TEST_F(DashboardTest, BodyReaderErrors) {
  const struct {
    std::string target;
    std::string body;
    std::string error;
  } cases[] = {
      {"/api/citability", "{}", "JSON: missing field `url` at line 1 column 2"},
      {"/api/citability", "", "JSON: EOF while parsing a value at line 1 column 0"},
      {"/api/citability", "  \n ", "JSON: EOF while parsing a value at line 2 column 1"},
      {"/api/citability", R"({"url":"a","url":"b"})", "JSON: duplicate field `url` at line 1 column 16"},
      {"/api/citability", "[]", "JSON: invalid length 0, expected struct UrlIn with 1 element at line 1 column 2"},
      {"/api/citability", "5", "JSON: invalid type: integer `5`, expected struct UrlIn at line 1 column 1"},
      {"/api/citability", "\"x\"", "JSON: invalid type: string \"x\", expected struct UrlIn at line 1 column 3"},
      {"/api/citability", R"({"url":5})", "JSON: invalid type: integer `5`, expected a string at line 1 column 8"},
      {"/api/citability", R"({"url":"x"} x)", "JSON: trailing characters at line 1 column 13"},
      {"/api/geo-kit", "{\n\"link\":1\n}", "JSON: missing field `url` at line 3 column 1"},
      {"/api/sites", R"({"name":"a"})", "JSON: missing field `origin` at line 1 column 12"},
      {"/api/sites", R"(["a"])", "JSON: invalid length 1, expected struct In with 3 elements at line 1 column 5"},
      {"/api/sites", R"(["a","b",[],4])", "JSON: trailing characters at line 1 column 13"},
      {"/api/sites", "null", "JSON: invalid type: null, expected struct In at line 1 column 4"},
      {"/api/sites", R"({"name":"a","origin":"b","important":"c"})",
       "JSON: invalid type: string \"c\", expected a sequence at line 1 column 40"},
  };
  for (const auto& c : cases) {
    const Reply r = post(c.target, c.body);
    EXPECT_EQ(r.status, 500) << c.target << " " << c.body;
    EXPECT_EQ(r.body, nlohmann::json({{"error", c.error}}).dump()) << c.target << " " << c.body;
  }
  // Nothing was stored by the refused site bodies.
  EXPECT_EQ(get("/api/home").json()["sites"].size(), 0u);
}

// The origin identifies a site: posting a known one returns the stored row and ignores the new
// name. The first body also has its keys out of order and an unknown "x", neither of which is an
// error.
TEST_F(DashboardTest, SiteCreationReusesTheOrigin) {
  const Reply created = post("/api/sites", R"({"important":["/a","/b"],"origin":"https://a.example","name":"A","x":1})");
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.header("content-type"), "application/json");
  const auto site = created.json();
  EXPECT_EQ(site["id"], 1);
  EXPECT_EQ(site["name"], "A");
  EXPECT_EQ(site["important"], nlohmann::json({"/a", "/b"}));
  EXPECT_TRUE(keys_sorted_everywhere(ordered::parse(created.body)));

  // The same origin with a trailing "/" answers the stored site, its name kept.
  const Reply again = post("/api/sites", R"({"name":"Autre","origin":"https://a.example/"})");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, created.body);
  // A second repeat gives the same bytes again, so reusing a site neither adds a row nor changes
  // the stored one.
  EXPECT_EQ(post("/api/sites", R"({"name":"Autre","origin":"https://a.example/"})").body, created.body);

  // The array form without important pages; empty texts are stored as given.
  const Reply array = post("/api/sites", R"(["B","https://b.example"])");
  // In the array form the position gives the field: name, then origin. The list of important pages
  // may be left out and is then stored empty.
  ASSERT_EQ(array.status, 200) << array.body;
  EXPECT_EQ(array.json()["important"], nlohmann::json::array());
  const Reply empty = post("/api/sites", R"({"name":"","origin":""})");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.json()["origin"], "");

  // A body that is not UTF-8 reaches the router with replacement characters.
  const Reply bad = post("/api/sites", "{\"name\":\"caf\xe9\",\"origin\":\"https://c.example\"}");
  ASSERT_EQ(bad.status, 200) << bad.body;
  // The byte 0xE9 opens a three-byte sequence in UTF-8, but a quote follows it. Only that byte
  // becomes U+FFFD; the quote survives, so the text still parses as JSON.
  EXPECT_EQ(bad.json()["name"], "caf\uFFFD");

  const auto home = get("/api/home").json();
  // Six posts were accepted but they carried four different origins: a.example three times, then
  // b.example, the empty one and c.example.
  EXPECT_EQ(home["sites"].size(), 4u);
  EXPECT_EQ(home["cards"].size(), 4u);
  // A site without any audit still has its card, with null in place of both snapshots.
  EXPECT_EQ(home["cards"][0]["latest"], nullptr);
  EXPECT_EQ(home["cards"][0]["previous"], nullptr);
}

// The body is routed as sent, whatever Content-Encoding it declares.
TEST_F(DashboardTest, PostBodyIsNotDecoded) {
  // {"name":"Gz","origin":"https://gz.example"} compressed with gzip.
  const std::string gzipped(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\xca\x4b\xcc\x4d\x55\xb2\x52\x72\xaf\x52\xd2\x51\xca"
      "\x2f\xca\x4c\xcf\xcc\x03\xf2\x32\x4a\x4a\x0a\x8a\xad\xf4\xf5\xd3\xab\xf4\x52\x2b\x12\x73\x0b\x72\x52"
      "\x95\x6a\x01\x08\x90\x04\xa5\x2b\x00\x00\x00",
      61);
  const std::string plain = R"({"name":"Brut","origin":"https://brut.example"})";
  // The declared encoding has no say in the outcome; the bytes decide. Compressed bytes fail as
  // JSON under any declared name, and plain JSON passes even when it is declared as gzip or as an
  // encoding that does not exist.
  const struct {
    std::string encoding;
    std::string body;
    int status;
  } cases[] = {
      {"gzip", gzipped, 500},
      {"GZIP", gzipped, 500},
      {"deflate", gzipped, 500},
      {"br", gzipped, 500},
      {"x-unknown", plain, 200},
      {"gzip", plain, 200},  // declared but not compressed: read as it is
  };
  for (const auto& c : cases) {
    // The length comes from the string's own size, which counts the zero bytes inside the
    // compressed body. For the same reason that string was built with an explicit length: from a
    // bare literal it would end before its first zero byte.
    const Reply r = send_raw("POST /api/sites HTTP/1.1\r\nHost: " + host() +
                             "\r\nContent-Type: application/json\r\nContent-Encoding: " + c.encoding +
                             "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body);
    EXPECT_EQ(r.status, c.status) << c.encoding << " " << r.body;
    if (c.status == 500) {
      // An error that begins with "JSON: " shows that the bytes reached the JSON reader, and were
      // not turned away earlier because of the header.
      EXPECT_TRUE(r.json()["error"].get<std::string>().starts_with("JSON: ")) << r.body;
    } else {
      EXPECT_EQ(r.json()["name"], "Brut") << c.encoding;
    }
  }
  Store db = open_db();
  auto sites = list_sites(db);
  ASSERT_TRUE(sites.ok());
  // The two accepted cases post the same origin, so one row is expected, and the compressed body's
  // site must not be there.
  ASSERT_EQ(sites->size(), 1u);
  EXPECT_EQ((*sites)[0].name, "Brut");
}

// The body is announced and sent, yet the GET is answered like one without a body and is not
// refused for it.
TEST_F(DashboardTest, GetWithABodyIsRoutedWithoutIt) {
  const Reply r = request("GET", "/api/home", "{\"ignored\":true}");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["sites"].size(), 0u);
}

// Silence and a body allowed for 30 s: a request whose body were waited for
// would be answered no sooner.
class LongBodyTest : public DashboardTest {
 protected:
  // Both limits are set well above the 15 s that the test allows for an answer. With short limits,
  // a server that waited for a body in vain could still answer in time and the test would not
  // notice.
  ServerSettings settings() const override {
    ServerSettings s;
    s.deadlines.silence = std::chrono::seconds(30);
    s.deadlines.body = std::chrono::seconds(30);
    return s;
  }
};

// A POST without Content-Length or Transfer-Encoding has an empty body and is
// answered at once, not after the server's read timeout.
TEST_F(LongBodyTest, PostWithoutAnnouncedBodyIsRoutedAtOnce) {
  {
    Store db = open_db();
    ASSERT_TRUE(insert_site(db, "Vide", "https://vide.example", {}).ok());  // id 1
  }
  // The cases cover a route that needs no body, two that report an empty one as JSON ending at
  // column 0, an id that is not stored, and a path with no POST route. Each expected body is the
  // one an empty body gives.
  const struct {
    std::string target;
    int status;
    std::string body;
  } cases[] = {
      {"/api/sites/1/missions", 200, "{\"mission_ids\":[]}"},
      {"/api/citability", 500, "{\"error\":\"JSON: EOF while parsing a value at line 1 column 0\"}"},
      {"/api/sites", 500, "{\"error\":\"JSON: EOF while parsing a value at line 1 column 0\"}"},
      {"/api/missions/3/verify", 500, "{\"error\":\"mission 3 introuvable\"}"},
      {"/api/home", 404, "{\"error\":\"not found\"}"},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const Reply r = send_raw("POST " + c.target + " HTTP/1.1\r\nHost: " + host() +
                             "\r\nContent-Type: application/json\r\n\r\n");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    // Half of the 30 s allowed for the body: wide enough for a slow machine, and still out of
    // reach of a server that waits until the limit.
    EXPECT_LT(took, std::chrono::seconds(15)) << c.target;
  }
}

// One request at a time, whatever its method: while a slow fetch holds the
// serving thread, the page, a HEAD and the requests that end in 404 wait.
TEST_F(DashboardTest, EveryRequestWaitsForTheOneBeingServed) {
  constexpr int SLOW_MS = 1500;
  site_.set("/lent", testing_product::Page{200, "text/html; charset=utf-8", home_page("Lent"), "", SLOW_MS});
  using Clock = std::chrono::steady_clock;
  // This request occupies the serving thread: the route fetches the page itself, and the test site
  // holds that page back for SLOW_MS.
  std::thread slow([&] {
    const Reply r = post("/api/citability", nlohmann::json({{"url", site_.origin() + "/lent"}}).dump());
    EXPECT_EQ(r.status, 200) << r.body;
  });
  // The others may be sent only once the fetch has reached the test site; sent earlier, one of
  // them could be served before the slow request and finish too soon. The 30 s bound keeps a fetch
  // that does not come from hanging the test.
  const auto fetch_by = Clock::now() + std::chrono::seconds(30);
  while (site_.hits().empty() && Clock::now() < fetch_by) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(site_.hits().empty());  // the citability route is running from here
  // The slow answer cannot come before the page was asked for plus its
  // delay, however loaded the machine and however long reaching it took.
  const auto hit = site_.hits().front().at;

  const struct {
    std::string method;
    std::string target;
    int status;
  } cases[] = {
      {"GET", "/", 200},          {"HEAD", "/", 404},          {"PUT", "/api/sites", 404},
      {"OPTIONS", "/api/home", 404}, {"DELETE", "/api/sites/1", 404}, {"PATCH", "/api/sites/1", 404},
  };
  // The time is counted from the moment the test site was asked for the slow page, not from the
  // sending of each request, so a client thread that starts late cannot make the test fail.
  struct Seen {
    int status = 0;
    Clock::duration after{};
  };
  // The vector has its full size before any thread starts, and each thread writes only the element
  // of its own index, so no lock is needed. The elements are read after the threads have been
  // joined.
  std::vector<Seen> seen(std::size(cases));
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The index is captured by value because the loop goes on changing its own copy while the
    // threads run.
    clients.emplace_back([&, i] {
      seen[i].status = request(cases[i].method, cases[i].target, "").status;
      seen[i].after = Clock::now() - hit;
    });
  }
  for (auto& t : clients) t.join();
  slow.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(seen[i].status, cases[i].status) << cases[i].method << " " << cases[i].target;
    // The slow page leaves no sooner than 1500 ms after the hit, and the citability answer needs
    // that page. A request that waited its turn therefore ends at 1500 ms or later, and a smaller
    // value means that it was served in parallel.
    EXPECT_GE(seen[i].after, std::chrono::milliseconds(SLOW_MS))
        << cases[i].method << " " << cases[i].target << " was answered while the citability check ran";
  }
}

// A refused request's body is never read. It must not be taken for the next
// request of the connection either: the connection ends with the answer.
TEST_F(DashboardTest, RequestHiddenInARefusedBodyRunsNothing) {
  const std::string inner_body = R"({"name":"Cach\u00e9","origin":"https://hidden.example"})";
  const std::string inner = "POST /api/sites HTTP/1.1\r\nHost: " + host() +
                            "\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(inner_body.size()) + "\r\n\r\n" + inner_body;
  // Each outer head stops before its blank line, because the loop adds the Content-Length and the
  // end of the head. The length is exactly that of the hidden request, so a server that skipped
  // reading the body but kept the connection would find a well-formed request next.
  const struct {
    std::string name;
    std::string outer;
  } cases[] = {
      {"wrong type", "POST /api/sites HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: text/plain\r\n"},
      {"wrong host", "POST /api/sites HTTP/1.1\r\nHost: evil.example:" + std::to_string(port_) +
                         "\r\nContent-Type: application/json\r\n"},
      {"keep-alive wrong type", "POST /api/sites HTTP/1.1\r\nHost: " + host() +
                                    "\r\nConnection: keep-alive\r\nContent-Type: text/plain\r\n"},
      {"other method", "PUT /api/sites HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: application/json\r\n"},
      {"get with body", "GET /api/home HTTP/1.1\r\nHost: " + host() + "\r\n"},
  };
  for (const auto& c : cases) {
    const std::string raw =
        raw_exchange(port_, c.outer + "Content-Length: " + std::to_string(inner.size()) + "\r\n\r\n" + inner);
    // The status differs from case to case, so it is only required that an answer came. The search
    // for a second status line starts at offset 1 in order to step over the first answer's own,
    // which stands at offset 0.
    const Reply r = parse_reply(raw);
    EXPECT_NE(r.status, 0) << c.name;
    EXPECT_EQ(r.header("connection"), "close") << c.name;
    // One answer only.
    EXPECT_EQ(raw.find("HTTP/1.1", 1), std::string::npos) << c.name << "\n" << raw;
  }
  // The same after a request that passed: a second request pipelined on the
  // connection is not served.
  const std::string first = "GET /api/home HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  const std::string raw = raw_exchange(port_, first + inner);
  EXPECT_EQ(parse_reply(raw).status, 200);
  EXPECT_EQ(raw.find("HTTP/1.1", 1), std::string::npos) << raw;

  // The database is checked as well as the answers: a hidden request that ran without its answer
  // being sent would still have left a site behind.
  Store db = open_db();
  auto sites = list_sites(db);
  ASSERT_TRUE(sites.ok());
  EXPECT_TRUE(sites->empty());
}

// Twenty clients in a row send a full request and reset the connection at once. The server may
// then be writing to a socket whose other end is gone, and it has to go on serving, which the last
// two requests check.
TEST_F(DashboardTest, ClientsThatLeaveEarlyDoNotStopTheServer) {
  for (int i = 0; i < 20; ++i) {
    const int fd = connect_loopback(port_);
    ASSERT_GE(fd, 0);
    const std::string req = "GET / HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
    // MSG_NOSIGNAL makes a write to a closed connection return an error; without it the signal
    // could end the whole test program.
    ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    linger reset{1, 0};  // close with a reset, before the answer is read
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
  EXPECT_EQ(get("/api/home").status, 200);
  EXPECT_EQ(get("/").body, std::string(DASHBOARD_PAGE));
}

TEST_F(DashboardTest, ChunkedPostBodyIsRead) {
  const std::string body = R"({"name":"Morceaux","origin":"https://chunk.example"})";
  // Chunk sizes are written in hexadecimal. The body has 52 bytes: the first chunk takes 42 of
  // them, announced as "2a", and the second the last 10, announced as "a". The chunk of size 0
  // ends the body. The cut falls inside the origin's text, so the JSON parses only if the two
  // parts are joined.
  char size[16];
  std::snprintf(size, sizeof size, "%zx", body.size() - 10);
  const Reply r = send_raw("POST /api/sites HTTP/1.1\r\nHost: " + host() +
                           "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + size + "\r\n" +
                           body.substr(0, body.size() - 10) + "\r\na\r\n" + body.substr(body.size() - 10) +
                           "\r\n0\r\n\r\n");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.json()["name"], "Morceaux");
}

// A refusal has status 422 and three keys: error, reason and success. The reason is a string only
// when the fetch itself failed; for an invalid address or an error status it is there but not a
// string.
TEST_F(DashboardTest, GeoKitRefusals) {
  site_.set("/missing", testing_product::text_page(404, "non"));
  const std::string invalid = geo_kit_invalid_url_message();
  const struct {
    std::string url;
    std::string error;
    bool reason;
  } cases[] = {
      {"localhost", invalid, false},
      {"  intranet  ", invalid, false},
      {"https://", invalid, false},
      {"ftp://a.example", invalid, false},  // "https://ftp://a.example": no host with a "."
      {site_.origin() + "/missing", "Le site r\u00e9pond 404 \u2014 v\u00e9rifiez l'URL", false},
      {"http://unknown.test:" + std::to_string(site_.port()) + "/", geo_kit_unreachable_message(), true},
  };
  for (const auto& c : cases) {
    const Reply r = post("/api/geo-kit", nlohmann::json({{"url", c.url}}).dump());
    EXPECT_EQ(r.status, 422) << c.url << " " << r.body;
    EXPECT_EQ(r.header("content-type"), "application/json");
    // The ordered type keeps the keys as they were received. The ordinary JSON type sorts them
    // itself and would hide a wrong order from the checks below.
    const ordered v = ordered::parse(r.body);
    ASSERT_EQ(v.size(), 3u) << r.body;
    auto it = v.begin();
    EXPECT_EQ(it.key(), "error");
    EXPECT_EQ(it.value(), c.error) << c.url;
    ++it;
    EXPECT_EQ(it.key(), "reason");
    EXPECT_EQ(it.value().is_string(), c.reason) << r.body;
    if (c.reason) {
      // The text of a failed lookup is not pinned, only that there is one.
      EXPECT_FALSE(it.value().get<std::string>().empty());
    }
    ++it;
    EXPECT_EQ(it.key(), "success");
    EXPECT_EQ(it.value(), false);
  }
  // Nothing was fetched for the invalid addresses; the 404 page only once.
  const auto hits = site_.hits();
  // The unknown host was given the test site's own port, so a request that had reached the site by
  // mistake would be counted here.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].path, "/missing");
}

// A URL over the length limit is refused for its length, before parsing:
// bytes 0xFF parsed would have given an invalid URL. The site is not asked.
TEST_F(DashboardTest, LongUrlsAreRefusedBeforeParsing) {
  // The tail fills the URL up to exactly MAX_URL_LENGTH, the longest accepted. The first refused
  // URL is the same with one more letter, so the two together fix the limit to the byte.
  const std::string head = site_.origin() + "/";
  const std::string tail(MAX_URL_LENGTH - head.size(), 'a');
  site_.set("/" + tail, html_page(home_page("Longue")));
  const Reply fits = post("/api/citability", nlohmann::json({{"url", head + tail}}).dump());
  EXPECT_EQ(fits.status, 200) << fits.body;
  ASSERT_EQ(site_.hits().size(), 1u);
  // Emptied so that the last check of the test counts only what the refused URLs caused.
  site_.clear_hits();

  for (const std::string& url : {head + tail + "a", std::string(4096, '\xFF')}) {
    // Written by hand: the JSON writer refuses bytes that are not UTF-8.
    const std::string body = "{\"url\":\"" + url + "\"}";
    const Reply cit = post("/api/citability", body);
    EXPECT_EQ(cit.status, 500) << url.size();
    EXPECT_EQ(cit.body, "{\"error\":\"URL trop longue\"}") << url.size();
    const Reply kit = post("/api/geo-kit", body);
    // The two routes report the same refusal differently: citability gives it as its error with
    // status 500, while geo-kit answers 422 with its general message and puts the length in the
    // reason.
    EXPECT_EQ(kit.status, 422) << url.size();
    EXPECT_EQ(kit.json(), nlohmann::json({{"error", geo_kit_unreachable_message()},
                                          {"reason", "URL trop longue"},
                                          {"success", false}}))
        << kit.body;
  }
  EXPECT_TRUE(site_.hits().empty());
}

TEST_F(DashboardTest, GeoKitAndCitabilityOfAPage) {
  site_.set("/", html_page(home_page("Accueil")));
  site_.set("/robots.txt", testing_product::Page{200, "text/plain", "User-agent: GPTBot\nDisallow: /\n", "", 0});
  site_.set("/article", html_page(home_page("Article", "<p>Selon l'INSEE (2023), 42 % des cas.</p>")));

  // The blanks around the address are deliberate: geo-kit trims them before use. The robots.txt
  // set above names GPTBot alone, so ClaudeBot, which no rule mentions, has to come out as
  // allowed.
  const Reply kit = post("/api/geo-kit", nlohmann::json({{"url", " " + site_.origin() + "/ "}}).dump());
  ASSERT_EQ(kit.status, 200) << kit.body;
  EXPECT_EQ(kit.header("content-type"), "application/json");
  EXPECT_TRUE(keys_sorted_everywhere(ordered::parse(kit.body)));
  const auto k = kit.json();
  EXPECT_EQ(k["robots"]["robots_txt_found"], true);
  EXPECT_EQ(k["robots"]["bots"]["GPTBot"], "blocked");
  EXPECT_EQ(k["robots"]["bots"]["ClaudeBot"], "allowed");
  // The page, /llms.txt and /robots.txt, in that order.
  const auto hits = site_.hits();
  // The list was taken before the citability request below, which asks the same site for more. The
  // site has no /llms.txt set, and that does not stop the kit from going on to /robots.txt.
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].path, "/");
  EXPECT_EQ(hits[1].path, "/llms.txt");
  EXPECT_EQ(hits[2].path, "/robots.txt");

  const Reply cit = post("/api/citability", nlohmann::json({{"url", site_.origin() + "/article"}}).dump());
  ASSERT_EQ(cit.status, 200) << cit.body;
  EXPECT_TRUE(keys_sorted_everywhere(ordered::parse(cit.body)));
  const auto c = cit.json();
  EXPECT_EQ(c["file"], site_.origin() + "/article");
  EXPECT_TRUE(c["score"].is_number_integer());
  EXPECT_TRUE(c["flags"].is_array());

  // The url is used unchanged (no trimming); an error status is the fetch's error.
  site_.set("/gone", testing_product::text_page(410, "parti"));
  const Reply gone = post("/api/citability", nlohmann::json({{"url", site_.origin() + "/gone"}}).dump());
  EXPECT_EQ(gone.status, 500);
  // The expected text comes from the error type itself, so the route has to pass the fetch's
  // message on unchanged.
  EXPECT_EQ(gone.json()["error"], AuditError::http(410).text());
}

// Follows one site through its whole life, and the order of the steps matters: the diff needs two
// audits, the missions need findings, the verification needs a mission, and the downloads use the
// newest snapshot. The home page has no link to /tarifs, so that page is known to the audit from
// the important list.
TEST_F(DashboardTest, AuditMissionsVerifyDiffOverviewAndDownloads) {
  site_.set("/", html_page(home_page("Accueil")));
  site_.set("/tarifs", html_page(home_page("Tarifs")));
  const Reply created = post("/api/sites", nlohmann::json({{"name", "Essai"},
                                                            {"origin", site_.origin()},
                                                            {"important", {"/tarifs"}}})
                                               .dump());
  ASSERT_EQ(created.status, 200) << created.body;

  // Before any audit.
  EXPECT_EQ(post("/api/sites/1/missions").body, "{\"mission_ids\":[]}");
  const Reply diff0 = get("/api/sites/1/diff");
  EXPECT_EQ(diff0.status, 200);
  // With no snapshots to compare, the diff is still a success, and its first change says that
  // there is nothing comparable.
  EXPECT_EQ(diff0.json()["changes"][0]["kind"], "incomparable");

  // The audit route takes its site from the path, so a body that is not JSON does no harm.
  const Reply first = post("/api/sites/1/audit", "ignored, not JSON");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_TRUE(keys_sorted_everywhere(ordered::parse(first.body)));
  EXPECT_TRUE(first.json()["tech_score"].is_number_integer());

  // The second audit sees a page gone and a title changed.
  site_.set("/tarifs", testing_product::text_page(404, "non"));
  site_.set("/", html_page(home_page("Accueil nouveau")));
  const Reply second = post("/api/sites/1/audit");
  ASSERT_EQ(second.status, 200) << second.body;

  const Reply diff = get("/api/sites/1/diff");
  ASSERT_EQ(diff.status, 200);
  EXPECT_TRUE(keys_sorted_everywhere(ordered::parse(diff.body)));
  // At least two changes are expected, the lost page and the new title; more are allowed, since a
  // new title also changes the h1.
  EXPECT_GE(diff.json()["changes"].size(), 2u) << diff.body;

  const Reply overview = get("/api/sites/1");
  ASSERT_EQ(overview.status, 200);
  EXPECT_TRUE(keys_sorted_everywhere(ordered::parse(overview.body)));
  EXPECT_EQ(overview.json()["site"]["name"], "Essai");

  const Reply missions = post("/api/sites/1/missions");
  ASSERT_EQ(missions.status, 200) << missions.body;
  const auto ids = missions.json()["mission_ids"];
  ASSERT_GE(ids.size(), 1u) << missions.body;
  // Nothing new the second time.
  EXPECT_EQ(post("/api/sites/1/missions").body, "{\"mission_ids\":[]}");

  // The first id is enough: the test follows one mission from its creation through its
  // verification to its stored row.
  const std::int64_t mission_id = ids[0].get<std::int64_t>();
  const Reply verified = post("/api/missions/" + std::to_string(mission_id) + "/verify");
  ASSERT_EQ(verified.status, 200) << verified.body;
  const ordered v = ordered::parse(verified.body);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v.begin().key(), "detail");
  // The outcome depends on which finding the first mission is about, so any of the four statuses
  // is accepted here. What is fixed is that the stored mission then carries the same one.
  EXPECT_TRUE(v["status"] == "verified" || v["status"] == "open" || v["status"] == "deleted" ||
              v["status"] == "unverifiable")
      << verified.body;
  {
    Store db = open_db();
    auto m = get_mission(db, mission_id);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->status, v["status"].get<std::string>());
  }

  const auto home = get("/api/home");
  EXPECT_TRUE(keys_sorted_everywhere(ordered::parse(home.body)));
  const auto h = home.json();
  // The database was new, so the two audits have ids 1 and 2, and the card has to show the newer
  // one as the latest.
  EXPECT_EQ(h["cards"][0]["latest"]["id"], 2);
  EXPECT_EQ(h["cards"][0]["previous"]["id"], 1);
  // No mission leaves the list by being verified: the count still equals the number created.
  EXPECT_EQ(h["missions"].size(), ids.size());
  ASSERT_FALSE(h["situations"].empty());
  for (const auto& s : h["situations"]) {
    EXPECT_EQ(s.size(), 5u) << s.dump();
    EXPECT_EQ(s["site_id"], 1);
  }

  // Downloads of the newest snapshot, nothing written to disk.
  Store db = open_db();
  auto loaded = load_snapshot(db, 1, std::nullopt);
  ASSERT_TRUE(loaded.ok());
  const Snapshot& snap = loaded->snapshot;
  // The envelope is built from the stored snapshot's own id, rule version and creation time, not
  // from the clock. That is what allows the downloads below to be compared byte for byte.
  const ExportEnvelope envelope =
      export_envelope(loaded->report, SnapshotSource{1, snap.id, snap.rule_version, snap.created_at});
  const std::string stem = export_file_stem(loaded->report);

  const Reply md = get("/api/sites/1/export.md");
  ASSERT_EQ(md.status, 200) << md.body;
  EXPECT_EQ(md.header("content-type"), "text/markdown; charset=utf-8");
  EXPECT_EQ(md.header("content-disposition"), "attachment; filename=\"" + stem + ".md\"");
  EXPECT_EQ(md.body, export_markdown(loaded->report, envelope));

  const Reply js = get("/api/sites/1/export.json");
  ASSERT_EQ(js.status, 200) << js.body;
  EXPECT_EQ(js.header("content-type"), "application/json");
  EXPECT_EQ(js.header("content-disposition"), "attachment; filename=\"" + stem + ".json\"");
  EXPECT_EQ(js.body, export_json(loaded->report, envelope));  // pretty, as the export writes it
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "reports"));
}

// Port 0 lets the system pick a free port, which avoids clashes with other programs. The first
// server has to stay alive while the second tries, as it is the one holding the port. The expected
// text is that of Linux, where error 98 means that the address is in use.
TEST(DashboardServer, SecondServerOnTheSamePortFails) {
  auto first = DashboardServer::listen(0);
  ASSERT_TRUE(first.ok()) << first.error().text();
  auto second = DashboardServer::listen((*first)->port());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind(), ErrorKind::Message);
  EXPECT_EQ(second.error().text(), "Address already in use (os error 98)");
}

TEST(DashboardServer, StopsWithoutAnyRequest) {
  auto server = DashboardServer::listen(0);
  ASSERT_TRUE(server.ok());
  testing_product::TempDir dir;
  auto store = open_store((dir.path() / "v.db").string());
  ASSERT_TRUE(store.ok());
  auto client = build_http_client();
  ASSERT_TRUE(client.ok());
  // The store and the client are moved into the state that run() receives, so they belong to the
  // server from here on. Nothing makes stop() wait until run() has begun, so the stop may come
  // first; join() returns only when run() has ended, and a lost stop would leave the test hanging.
  std::thread t([&] { (*server)->run(DashboardState{std::move(*store), std::move(*client)}); });
  (*server)->stop();
  t.join();
}

}  // namespace
