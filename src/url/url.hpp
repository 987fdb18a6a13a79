#pragma once
// URL parsing and serialisation after the WHATWG URL Standard: parse with and
// without a base, the special schemes, credentials, hosts (domains through
// UTS #46, IPv4 in its shorthand, hex and octal forms, IPv6, opaque hosts),
// ports, paths, queries, fragments and the getters of a browser's `URL`.
//
// Input is UTF-8; ill-formed sequences read as U+FFFD. Leading and trailing
// C0 controls and spaces are dropped, and so are tabs and newlines anywhere.
// Every function is pure and may run on any thread at the same time.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/error.hpp"
#include "records/result.hpp"

namespace vx::url {

enum class HostType { None, Domain, Ipv4, Ipv6, Opaque, Empty };

struct Url {
  std::string scheme;                   // lower-case, without ':'
  std::string username, password;       // percent-encoded as serialised
  HostType host_type = HostType::None;
  std::string host;                     // serialised host: ASCII domain, dotted IPv4, "[v6]", opaque; "" when none
  std::uint32_t ipv4 = 0;               // when Ipv4
  std::array<std::uint16_t, 8> ipv6{};  // when Ipv6
  std::optional<std::uint16_t> port;    // absent when default or none
  bool opaque_path = false;
  std::string path;                     // serialised path (the pathname getter)
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  std::string href() const;           // the serialisation
  std::string protocol() const;       // "https:"
  std::string hostname() const;       // host (with brackets for IPv6)
  std::string host_and_port() const;  // the `host` getter
  std::string port_string() const;
  const std::string& pathname() const { return path; }
  std::string search() const;  // "" or "?..."
  std::string hash() const;    // "" or "#..."
  std::string origin() const;  // tuple origin serialisation or "null"
  bool is_special() const;
  std::optional<std::uint16_t> port_or_known_default() const;
  bool has_credentials() const { return !username.empty() || !password.empty(); }
  // The serialisation without the fragment.
  std::string href_without_fragment() const;

  bool operator==(const Url&) const = default;
};

// Parses `input` against an optional base URL (relative, scheme-relative and
// absolute references all resolve). Failures carry the nearest UrlError.
Result<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);
// Parses `base` first; a base that does not parse fails with its own error.
Result<Url, UrlError> parse(std::string_view input, std::string_view base);

// Whether `scheme` (lower-case, without ':') is one of the special schemes.
bool is_special_scheme(std::string_view scheme);
// The default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Host parsing alone, as the URL parser does it for a special URL (domain to
// ASCII through UTS #46, the IPv4 forms, bracketed IPv6), or for a non-special
// URL when `is_opaque` is true (opaque host).
struct Host {
  HostType type = HostType::None;
  std::string serialized;  // as `Url::host`
  std::uint32_t ipv4 = 0;
  std::array<std::uint16_t, 8> ipv6{};
};
Result<Host, UrlError> parse_host(std::string_view input, bool is_opaque = false);

// Domain to ASCII (UTS #46 non-transitional, no hyphen checks, bidi and joiner
// checks on, no STD3 rules, no DNS length checks); fails with IdnaError.
Result<std::string, UrlError> domain_to_ascii(std::string_view domain);

// IPv4 and IPv6 text forms.
std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);  // without brackets

// Percent-decodes bytes ("%41" -> "A"; malformed sequences are kept).
std::string percent_decode(std::string_view input);

}  // namespace vx::url
