#pragma once
// The Markdown report of one audit.

#include <string>
#include <string_view>

#include "product/export.hpp"
#include "records/report.hpp"

namespace vx {

// Collapses white space runs to one blank (trimming both ends) and puts a
// backslash before # * < > [ \ ] _ ` |.
std::string escape_markdown(std::string_view text);

// The French Markdown report, ending with one line feed, in display form
// (text::for_display).
std::string export_markdown(const AuditReport& report, const ExportEnvelope& envelope);

}  // namespace vx
