/*
 * Turns a finished crawl into JSON text through json::to_json.
 */
#include "fetch/crawl_json.hpp"

namespace vx {

Result<std::string> write_crawl_json(const CrawlResult& r) { return json::to_json(r, true); }

}  // namespace vx
