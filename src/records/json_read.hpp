#pragma once
// Strict readers of stored JSON records: one forward pass, no document tree.

#include <string>
#include <string_view>
#include <vector>

#include "records/error.hpp"
#include "records/report.hpp"
#include "records/result.hpp"

namespace vx {

Result<AuditReport, JsonError> read_audit_report(std::string_view text);

// The body of the dashboard's single-URL tools.
struct UrlIn {
  std::string url;
};

template <class IO>
void map_json(IO& io, UrlIn& r) {
  io.record("UrlIn");
  io.member("url", r.url);
}

// The body of the dashboard's site creation; `important` may be left out.
struct SiteIn {
  std::string name;
  std::string origin;
  std::vector<std::string> important;
};

template <class IO>
void map_json(IO& io, SiteIn& r) {
  io.record("In");  // the name the dashboard's messages show
  io.member("name", r.name);
  io.member("origin", r.origin);
  io.optional_member("important", r.important);
}

// Both read like the stored records: an object (members in any order, others
// ignored, none twice) or an array in member order, and nothing but white
// space around it.
Result<UrlIn, JsonError> read_url_in(std::string_view text);
Result<SiteIn, JsonError> read_site_in(std::string_view text);

}  // namespace vx
