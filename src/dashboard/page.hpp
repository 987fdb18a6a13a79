#pragma once
// The dashboard's one HTML page (inline style sheet and script), embedded in
// the program from page.html at build time and served unchanged.

#include <string_view>

namespace vx {

extern const std::string_view DASHBOARD_PAGE;

}  // namespace vx
