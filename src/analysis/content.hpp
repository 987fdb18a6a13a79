#pragma once
// The content score of one parsed page ("zephrine-content-1").

#include "analysis/document.hpp"
#include "records/report.hpp"

namespace vx {

// Scores the page from 0 to 100 and lists a French remark for every rule not
// met. Pure, never fails.
ContentReport analyze_content(const Document& doc);

}  // namespace vx
