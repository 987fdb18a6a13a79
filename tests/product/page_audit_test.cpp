/*
 * Audits pages served by a local SiteServer and checks both the verdicts and the requests that
 * were sent. A case sets the answers by path and host, calls an entry point with the server's
 * client, then reads the result and the recorded hits. The hits matter as much as the report,
 * since they show what is not fetched after a refusal. Score averaging and URL joining are checked
 * as plain functions, without a server.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "fetch/guard.hpp"
#include "product/geo_kit_run.hpp"
#include "product/page_audit.hpp"
#include "records/version.hpp"
#include "support/site_server.hpp"

namespace vx {
namespace {

using testing_product::html_page;
using testing_product::Page;
using testing_product::SiteServer;
using testing_product::text_page;

const char* kHome =
    "<!DOCTYPE html><html lang=\"fr\"><head><title>Accueil du site</title>"
    "<meta name=\"description\" content=\"Une description.\"></head>"
    "<body><h1>Bienvenue</h1><p>Un texte de quelques mots pour la page.</p></body></html>";

// One server answers for several host names, so hits are filtered by host; their order is kept,
// because callers compare whole sequences.
std::vector<std::string> paths_on(const std::vector<testing_product::Hit>& hits, const std::string& host) {
  std::vector<std::string> v;
  for (const auto& h : hits) {
    if (h.host == host) v.push_back(h.path);
  }
  return v;
}

TEST(AuditUrl, RedirectedPageIsProbedOnTheFinalHost) {
  SiteServer site;
  ASSERT_TRUE(site.ok());
  site.set("/start", Page{301, "", "", site.origin("other.test") + "/landing?x=1", 0});
  site.set("other.test", "/landing?x=1", html_page(kHome));
  site.set("other.test", "/robots.txt", text_page(200, "User-agent: *\nAllow: /\n"));
  site.set("other.test", "/sitemap.xml", Page{200, "application/xml", "<?XML VERSION=\"1.0\"?><urlset/>", "", 0});
  site.set("other.test", "/llms.txt",
           text_page(200, "# Site\n> Un r\u00e9sum\u00e9 du site, assez long pour compter comme fichier.\n"));
  const HttpClient client = site.client();

  auto r = audit_url(client, site.origin() + "/start", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->url, site.origin("other.test") + "/landing?x=1");
  EXPECT_EQ(r->tool, TOOL_NAME);
  EXPECT_EQ(r->version, PRODUCT_VERSION);
  EXPECT_TRUE(std::regex_match(r->timestamp, std::regex("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")))
      << r->timestamp;
  EXPECT_EQ(r->tech.url, r->url);
  EXPECT_TRUE(r->tech.checks.at("robots_txt").pass);
  EXPECT_TRUE(r->tech.checks.at("sitemap").pass);
  EXPECT_TRUE(r->geo.has_llms_txt);
  EXPECT_EQ(r->pages_crawled, 0u);
  EXPECT_TRUE(r->page_results.empty());
  EXPECT_TRUE(r->broken_links.empty());
  EXPECT_EQ(r->avg_content_score, r->content.content_score);
  // The site files are asked for at the root of the final host, after the page and in this order.
  // The host that only redirected gets the one request for /start.
  EXPECT_EQ(paths_on(site.hits(), "other.test"),
            (std::vector<std::string>{"/landing?x=1", "/robots.txt", "/sitemap.xml", "/llms.txt"}));
  EXPECT_EQ(paths_on(site.hits(), "site.test"), (std::vector<std::string>{"/start"}));
}

// The status is judged before the content: /broken has an HTML-looking body but is reported as
// HTTP 500. With status 200, neither a JSON type nor an untyped JSON body is accepted.
TEST(AuditUrl, RefusedAnswers) {
  SiteServer site;
  site.set("/missing", text_page(404, "nope"));
  site.set("/broken", text_page(500, "<html>"));
  site.set("/json", Page{200, "application/json", "{\"a\":1}", "", 0});
  site.set("/bare", Page{200, "", "{\"a\":1}", "", 0});
  const HttpClient client = site.client();
  struct Case {
    const char* path;
    ErrorKind kind;
    const char* text;
  };
  const Case cases[] = {
      {"/missing", ErrorKind::Http, "HTTP 404"},
      {"/broken", ErrorKind::Http, "HTTP 500"},
      {"/json", ErrorKind::UnsupportedContentType, "unsupported content type: application/json"},
      {"/bare", ErrorKind::UnsupportedContentType, "unsupported content type: "},
  };
  for (const auto& c : cases) {
    // Hits add up over the life of the server, so they are cleared for the count of 1 to cover
    // this case's page alone.
    site.clear_hits();
    auto r = audit_url(client, site.origin() + c.path, std::nullopt);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().kind(), c.kind) << c.path;
    EXPECT_EQ(r.error().text(), c.text) << c.path;
    EXPECT_EQ(site.hits().size(), 1u) << "no site file is fetched after " << c.path;
  }
  // A guard refusal comes back unchanged.
  auto blocked = audit_url(client, "http://private.test/", std::nullopt);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().kind(), ErrorKind::Blocked);
}

// Either sign is enough: /typed has a JSON body under an HTML type, /sniffed has no type but a
// doctype after some white space.
TEST(AuditUrl, HtmlRecognisedByContentTypeOrBody) {
  SiteServer site;
  site.set("/typed", Page{200, "text/html; charset=utf-8", "{\"a\":1}", "", 0});
  site.set("/sniffed", Page{200, "", " \n\t<!DOCTYPE html><html><title>T</title></html>", "", 0});
  const HttpClient client = site.client();
  for (const char* path : {"/typed", "/sniffed"}) {
    auto r = audit_url(client, site.origin() + path, std::nullopt);
    // GoogleTest evaluates the streamed text only when the check fails, so error() is not called
    // on a successful result.
    EXPECT_TRUE(r.ok()) << path << ": " << r.error().text();
  }
}

TEST(AuditUrl, SiteFileClassification) {
  SiteServer site;
  site.set("/", html_page(kHome));
  const HttpClient client = site.client();
  struct Case {
    Page robots;
    Page sitemap;
    bool robots_found;
    bool sitemap_found;
  };
  // Here "xml" appears only after 312 bytes (12 of tags, 300 of filler). An HTML error page served
  // with status 200 must not pass for a sitemap because it contains that word.
  const std::string html_error = "<html><body>" + std::string(300, 'x') + "xml</body></html>";
  // A robots file needs more than 10 characters: "0123456789" fails and one more letter passes.
  // Ten accented letters take 20 bytes and still fail, so characters are counted, not bytes. A 404
  // fails whatever its body holds.
  const Case cases[] = {
      {text_page(200, "0123456789"), text_page(200, "<urlset xmlns>"), false, true},
      {text_page(200, "0123456789A"), text_page(404, "<?xml?>"), true, false},
      {text_page(200, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"), text_page(200, html_error),
       false, false},
      {text_page(404, "User-agent: *\nDisallow:\n"), text_page(200, ""), false, false},
  };
  for (const auto& c : cases) {
    site.set("/robots.txt", c.robots);
    site.set("/sitemap.xml", c.sitemap);
    auto r = audit_url(client, site.origin() + "/", std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->tech.checks.at("robots_txt").pass, c.robots_found) << c.robots.body;
    EXPECT_EQ(r->tech.checks.at("sitemap").pass, c.sitemap_found) << c.sitemap.body;
  }
}

TEST(AuditUrl, PoliteFetcherCarriesEveryRequest) {
  SiteServer site;
  site.set("/", html_page(kHome));
  PoliteFetcher polite(site.client(), std::chrono::milliseconds(1));
  auto r = audit_url(polite, site.origin() + "/", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error().text();
  // Four requests: the page, robots.txt, sitemap.xml and llms.txt, all seen by the server through
  // this fetcher.
  EXPECT_EQ(site.hits().size(), 4u);
}

TEST(AuditUrl, CrawlResultBecomesPageResults) {
  SiteServer site;
  site.set("/", html_page(kHome));
  // The crawl is built by hand. /p0 and /p1 are not set on the server, so their results rest on
  // the status and body given here.
  CrawlResult crawl;
  crawl.start = "ignored";
  for (int i = 0; i < 2; ++i) {
    CrawlPage p;
    p.url = site.origin() + "/p" + std::to_string(i);
    p.status = 200;
    p.body = kHome;
    crawl.pages.push_back(p);
  }
  crawl.broken_links = {BrokenLink{"a", "b", 404}, BrokenLink{"a", "c", 0}};
  auto r = audit_url(site.client(), site.origin() + "/", crawl);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->pages_crawled, 2u);
  ASSERT_EQ(r->page_results.size(), 2u);
  EXPECT_EQ(r->page_results[1].url, site.origin() + "/p1");
  EXPECT_EQ(r->broken_links, crawl.broken_links);
  // Both crawled pages have the same body and so the same score, which makes their average equal
  // to either one.
  EXPECT_EQ(r->avg_content_score, r->page_results[0].content_score);
}

TEST(BuildAuditReport, AverageOfPageScores) {
  auto with_scores = [](std::vector<int> scores) {
    std::vector<PageResult> pages;
    for (int s : scores) {
      PageResult p;
      p.content_score = s;
      pages.push_back(p);
    }
    ContentReport content;
    content.content_score = 99;
    return build_audit_report("u", {}, content, {}, pages, {});
  };
  EXPECT_EQ(with_scores({50, 60, 61}).avg_content_score, 57);
  // The mean of 50 and 51 is 50.5 and is rounded up; cutting off the fraction would give 50.
  EXPECT_EQ(with_scores({50, 51}).avg_content_score, 51);
  // With no crawled page there is nothing to divide by, and the content score of the audited page,
  // 99, is used.
  EXPECT_EQ(with_scores({}).avg_content_score, 99);
  EXPECT_EQ(with_scores({50, 51}).pages_crawled, 2u);
}

TEST(JoinUrl, ResolvesAgainstAnAbsoluteBase) {
  EXPECT_EQ(join_url("https://a.test:8443/x/y?q=1#f", "/robots.txt"), "https://a.test:8443/robots.txt");
  // The slash at the end of the base decides: without it "sec" is the last segment and gets
  // replaced by "page", with it "sec" is a directory and stays.
  EXPECT_EQ(join_url("https://a.test/sec", "page"), "https://a.test/page");
  EXPECT_EQ(join_url("https://a.test/sec/", "page"), "https://a.test/sec/page");
  EXPECT_EQ(join_url("https://a.test", "/"), "https://a.test/");
  EXPECT_EQ(join_url("not a url", "/robots.txt"), std::nullopt);
  EXPECT_EQ(join_url("https://a.test", "http://[::1"), std::nullopt);
  // A text longer than a URL may be is not parsed, even where the join
  // would be short.
  const std::string long_path = "/" + std::string(MAX_URL_LENGTH, 'a');
  // long_path is a slash plus MAX_URL_LENGTH letters, so it exceeds the limit even before the host
  // is added.
  EXPECT_EQ(join_url("https://a.test" + long_path, "/robots.txt"), std::nullopt);
  EXPECT_EQ(join_url("https://a.test", "/x?" + std::string(MAX_URL_LENGTH, 'q')), std::nullopt);
  EXPECT_EQ(join_url("https://a.test", "../" + long_path), std::nullopt);
}

// Citability, the page audit and the GEO kit take a typed URL: each measures
// it before anything parses it, and asks the site nothing when it is too long.
TEST(TypedUrlLength, EachEntryRefusesALongTextUnparsed) {
  SiteServer site;
  ASSERT_TRUE(site.ok());
  const std::string head = site.origin() + "/";
  // Fills the URL up so that head + tail is exactly MAX_URL_LENGTH bytes, the longest text still
  // accepted.
  const std::string tail(MAX_URL_LENGTH - head.size(), 'a');
  site.set("/" + tail, html_page(kHome));
  const HttpClient client = site.client();
  ClientFetcher fetcher(client);

  // What an entry says of a text: "ok", or its error (the GEO kit's reason
  // when it gives one).
  struct Entry {
    const char* name;
    std::function<std::string(const std::string&)> run;
  };
  const Entry entries[] = {
      {"citability",
       [&](const std::string& t) {
         auto r = check_citability_url(client, t);
         return r ? std::string("ok") : r.error().text();
       }},
      {"audit",
       [&](const std::string& t) {
         auto r = audit_url(client, t, std::nullopt);
         return r ? std::string("ok") : r.error().text();
       }},
      {"geo kit",
       [&](const std::string& t) {
         auto o = geo_kit_through(fetcher, t);
         if (o.report) return std::string("ok");
         return o.failure->reason.value_or(o.failure->error);
       }},
  };
  // Bytes 0xFF cannot be parsed into a URL: had they been parsed, the answer
  // would be an invalid URL, not its length.
  const std::string over[] = {head + tail + "a", std::string(MAX_URL_LENGTH + 1, '\xFF'),
                              head + std::string(4096, '\xFF'), std::string(64u << 20, '\xFF')};
  for (const auto& e : entries) {
    site.clear_hits();
    // The white space adds three bytes to a URL already at the limit. It is accepted only if the
    // text is trimmed before it is measured; measuring first would refuse it.
    EXPECT_EQ(e.run(" \t" + head + tail + "\n"), "ok") << e.name;
    // Only the first request is pinned, since an entry may go on to fetch site files, as audit_url
    // does.
    const auto asked = paths_on(site.hits(), "site.test");
    ASSERT_FALSE(asked.empty()) << e.name;
    EXPECT_EQ(asked.front(), "/" + tail) << e.name;

    site.clear_hits();
    for (const auto& text : over) EXPECT_EQ(e.run(text), "URL trop longue") << e.name << " " << text.size();
    EXPECT_TRUE(site.hits().empty()) << e.name;
  }
}

TEST(CheckCitabilityUrl, StatusAndLabel) {
  SiteServer site;
  site.set("/forbidden", text_page(403, "no"));
  site.set("/plain", text_page(200, "just text"));
  const HttpClient client = site.client();
  auto denied = check_citability_url(client, site.origin() + "/forbidden");
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().text(), "HTTP 403");
  // Text without any markup is accepted here, and the report is labelled with the URL that was
  // asked for.
  auto plain = check_citability_url(client, site.origin() + "/plain");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->file, site.origin() + "/plain");
}

}  // namespace
}  // namespace vx
