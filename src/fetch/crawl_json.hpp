#pragma once
// The console JSON of a crawl (pretty layout; the page bodies are not written).

#include <string>

#include "records/crawl.hpp"
#include "records/json_write.hpp"
#include "records/result.hpp"

namespace vx {

Result<std::string> write_crawl_json(const CrawlResult&);

}  // namespace vx
