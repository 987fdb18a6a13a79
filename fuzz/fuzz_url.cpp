// Feeds arbitrary bytes to the URL parser: the text before the first newline
// is a base URL, the rest the input (or the whole text is the input when
// there is no newline). Whatever parses must serialise to a text that parses
// again, without a base, to the same URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url.hpp"

namespace {

void check_round_trip(const vx::url::Url& u) {
  const std::string href = u.href();
  auto again = vx::url::parse(href);
  if (!again || again->href() != href || again->origin() != u.origin()) std::abort();
  if (u.is_special() && u.host_type == vx::url::HostType::None) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto nl = text.find('\n');
  if (nl == std::string_view::npos) {
    auto u = vx::url::parse(text);
    if (u) check_round_trip(*u);
    return 0;
  }
  auto base = vx::url::parse(text.substr(0, nl));
  if (!base) return 0;
  check_round_trip(*base);
  auto u = vx::url::parse(text.substr(nl + 1), &*base);
  if (u) check_round_trip(*u);
  return 0;
}
