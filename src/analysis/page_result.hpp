#pragma once
// The one-line summary of one crawled page in an audit report.

#include "records/crawl.hpp"
#include "records/report.hpp"

namespace vx {

// Parses the page's body again, scores its content and copies the facts the
// crawl measured. Never fails.
PageResult build_page_result(const CrawlPage& page);

}  // namespace vx
