// libFuzzer target: any bytes as a page, through parsing and the three page
// scores (the bytes also serve as the site's robots file).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/content.hpp"
#include "analysis/document.hpp"
#include "analysis/geo.hpp"
#include "analysis/tech.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const vx::Document doc = vx::parse_document(input);
  const vx::ContentReport content = vx::analyze_content(doc);
  const vx::FileProbe site_file{200, std::string(input)};
  const vx::TechReport tech = vx::tech_checks("https://example.fr/page", doc, vx::TechSignals{0.5, site_file, site_file});
  vx::SiteProbes probes;
  probes.robots = vx::FileProbe{200, std::string(input)};
  probes.llms = vx::FileProbe{200, doc.text};
  const vx::GeoReport geo = vx::geo_readiness("https://example.fr/page", doc, std::move(probes));
  if (content.content_score < 0 || content.content_score > 100 || tech.score < 0 || tech.score > 100 ||
      geo.score < 0 || geo.score > 100) {
    __builtin_trap();
  }
  (void)vx::is_html_response("", input);
  return 0;
}
