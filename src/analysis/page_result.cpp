/*
 * Builds the summary by parsing the stored body into a Document, scoring that, and joining the
 * outcome with the figures the crawl already holds.
 */
#include "analysis/page_result.hpp"

#include "analysis/content.hpp"
#include "analysis/document.hpp"
#include "records/numeric.hpp"
#include "records/text.hpp"

namespace vx {

PageResult build_page_result(const CrawlPage& page) {
  const Document doc = parse_document(page.body);
  ContentReport content = analyze_content(doc);

  PageResult r;
  r.url = page.url;
  r.status_code = page.status;
  r.load_time = num::round_hundredths(page.load_time_s);
  r.title = std::string(text::cut_chars(doc.title, 80));
  // Counted on the uncut title, so the length can exceed what r.title holds.
  r.title_length = text::char_count(doc.title);
  r.meta_desc_length = text::char_count(doc.meta_description);
  r.h1_count = doc.h1.size();
  r.word_count = content.word_count;
  r.heading_count = content.total_headings;
  r.internal_links = page.internal_links.size();
  r.external_links = page.external_links.size();
  r.images_total = doc.images_total;
  r.images_with_alt = doc.images_with_alt;
  r.has_canonical = doc.canonical.has_value();
  r.content_score = content.content_score;
  // Moving empties content of its issues, so nothing may read them after this.
  r.issues = std::move(content.issues);
  return r;
}

}  // namespace vx
