#pragma once
// The SSRF guard: the only place that decides which destinations may be
// contacted (schemes, credentials, ports, host names, IP addresses), and the
// guarded name resolution that applies the same address rules to every
// address a host name resolves to.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.hpp"
#include "records/error.hpp"
#include "records/result.hpp"

namespace vx {

// An IPv4 or IPv6 address. Two addresses are equal only when they have the
// same family and the same bytes (an IPv4 address never equals its
// IPv4-mapped IPv6 form).
struct IpAddr {
  enum class Family : std::uint8_t { V4, V6 };
  Family family = Family::V4;
  std::array<std::uint8_t, 16> bytes{};  // V4 uses the first four, network order

  static IpAddr v4(std::uint32_t address);
  static IpAddr v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  static IpAddr v6(const std::array<std::uint16_t, 8>& groups);
  // Parses the plain text form ("10.0.0.1", "::1"); false when it is not one.
  static bool parse(std::string_view text, IpAddr& out);

  bool is_v4() const { return family == Family::V4; }
  std::uint32_t v4_value() const;                  // V4 only
  std::array<std::uint16_t, 8> v6_groups() const;  // V6 only

  // Dotted decimal for IPv4; for IPv6 lower-case groups without leading
  // zeros, the first longest run of two or more zero groups as "::", and
  // IPv4-mapped addresses as "::ffff:a.b.c.d".
  std::string text() const;

  bool operator==(const IpAddr&) const = default;
};

// Turns a host name and a port into addresses, or an I/O error carrying the
// system's description. Must be callable from several threads at once.
using LookupResult = Result<std::vector<IpAddr>, IoError>;
using HostLookup = std::function<LookupResult(const std::string& host, std::uint16_t port)>;

// The system's resolver (getaddrinfo, stream sockets, any family); a host that
// is already an address in text form is returned as it is.
LookupResult system_lookup(const std::string& host, std::uint16_t port);
// The shared instance of system_lookup that default policies hold.
std::shared_ptr<const HostLookup> system_lookup_shared();

inline constexpr std::size_t MAX_URL_LENGTH = 2048;

// The guard's settings. Never changed once built; copies share `lookup`.
struct GuardPolicy {
  std::vector<std::uint16_t> allowed_ports{80, 443};
  std::vector<IpAddr> allowed_ips;
  std::chrono::milliseconds dns_timeout{5000};
  std::shared_ptr<const HostLookup> lookup = system_lookup_shared();
};

GuardPolicy clone_guard_policy(const GuardPolicy& policy);

// The length test on a URL text that comes from outside (typed, posted, or
// read from a site), made before anything parses it: a trimmed text longer
// than MAX_URL_LENGTH is refused as Blocked "URL trop longue". Parsing can
// multiply a text many times over (IDNA mapping, percent-encoding), so a
// hostile megabyte must be refused while it is still that megabyte.
Status<> check_url_text(std::string_view typed);

// A typed target to a parsed URL (a text without "://" may get "https://" in
// front); InvalidUrl when it does not parse. A trimmed text longer than
// MAX_URL_LENGTH is refused first, unparsed (check_url_text).
Result<url::Url> normalize_target_url(std::string_view target);

// The whole URL policy: length (of the serialisation, which percent-encoding
// can make longer than the text), scheme, credentials, port, host.
Status<> check_url(const GuardPolicy& policy, const url::Url& u);
Status<> check_host_name(std::string_view host);
Status<> check_ip(const GuardPolicy& policy, const IpAddr& ip);

bool is_public_ip(const IpAddr& ip);
bool is_public_ipv4(std::uint32_t address);

// The address of a URL whose host is an IPv4 or IPv6 address.
bool url_host_ip(const url::Url& u, IpAddr& out);

}  // namespace vx
