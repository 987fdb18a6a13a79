#pragma once
// What the site answered for its own files ("/robots.txt", "/sitemap.xml",
// "/llms.txt"), as fetched by the caller: the page scores decide from it.

#include <cstdint>
#include <optional>
#include <string>

namespace vx {

// One site file as the site answered it.
struct FileProbe {
  std::uint16_t status = 0;
  std::string body;
  std::string content_type = {};
  bool operator==(const FileProbe&) const = default;
};

// The site's "/robots.txt" and "/llms.txt"; absent when no answer came.
struct SiteProbes {
  std::optional<FileProbe> robots;
  std::optional<FileProbe> llms;
  bool operator==(const SiteProbes&) const = default;
};

}  // namespace vx
