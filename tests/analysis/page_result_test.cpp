/*
 * Checks that build_page_result turns a crawled page into one result row: URL, status and link
 * counts come from the crawl data, while title, headings, images and scores come from the parsed
 * body. The score, word count and issues must equal what analyze_content gives for the same body.
 */
#include "analysis/page_result.hpp"

#include <gtest/gtest.h>

#include "analysis/content.hpp"

namespace vx {
namespace {

TEST(BuildPageResult, CopiesCrawlFactsAndScoresTheBody) {
  std::string title;
  // 48 plain and 47 two-byte letters make 95 characters in 142 bytes, so a length counted in bytes
  // fails below.
  for (int i = 0; i < 95; ++i) title += i % 2 ? "\u00e9" : "t";
  CrawlPage page;
  page.url = "https://e.fr/p";
  page.status = 203;
  page.load_time_s = 0.125;
  page.internal_links = {"https://e.fr/a", "https://e.fr/b"};
  page.external_links = {"https://x.org/"};
  page.body = "<title>" + title + "</title><meta name=description content=\"d\u00e9j\u00e0\">"
              "<h1>a</h1><h1>b</h1><h2>c</h2><img src=1 alt=x><img src=2><a href=/1>1</a>";
  const PageResult r = build_page_result(page);
  EXPECT_EQ(r.url, page.url);
  EXPECT_EQ(r.status_code, 203);
  // 0.125 is an exact binary tie, so this pins rounding half up; half-to-even would give 0.12.
  EXPECT_EQ(r.load_time, 0.13);
  EXPECT_EQ(r.title_length, 95u);
  EXPECT_EQ(r.title, title.substr(0, 40 * 1 + 40 * 2));  // 40 plain + 40 accented letters
  EXPECT_EQ(r.meta_desc_length, 4u);
  EXPECT_EQ(r.h1_count, 2u);
  EXPECT_EQ(r.heading_count, 3u);
  EXPECT_EQ(r.internal_links, 2u);
  EXPECT_EQ(r.external_links, 1u);
  EXPECT_EQ(r.images_total, 2u);
  EXPECT_EQ(r.images_with_alt, 1u);
  EXPECT_FALSE(r.has_canonical);
  const ContentReport c = analyze_content(parse_document(page.body));
  EXPECT_EQ(r.word_count, c.word_count);
  EXPECT_EQ(r.content_score, c.content_score);
  EXPECT_EQ(r.issues, c.issues);
}

TEST(BuildPageResult, EmptyOrNonHtmlBody) {
  CrawlPage page;
  page.url = "https://e.fr/";
  page.status = 200;
  page.load_time_s = 1.004;
  page.body = "";
  PageResult r = build_page_result(page);
  EXPECT_EQ(r.load_time, 1.0);
  EXPECT_EQ(r.title, "");
  EXPECT_EQ(r.content_score, 5);
  EXPECT_EQ(r.issues.size(), 7u);
  page.body = "%PDF-1.4 binary\x01\x02";
  // Appended separately because assignment from a literal stops at the first NUL.
  page.body += '\0';
  page.internal_links = {"x"};
  r = build_page_result(page);
  EXPECT_EQ(r.word_count, 2u);
  // The count follows the crawler's list, as this body holds no links.
  EXPECT_EQ(r.internal_links, 1u);
  page.body = "<link rel=canonical href=/>";
  EXPECT_TRUE(build_page_result(page).has_canonical);
}

}  // namespace
}  // namespace vx
