/*
 * Decides whether a URL, a host name or an address may be contacted, and turns typed text into a
 * URL that can be judged. normalize_target_url tests the length and parses; check_url then sends a
 * literal address to check_ip and a name to check_host_name. An accepted name says nothing of the
 * addresses behind it, which need check_ip after a lookup. IpAddr gives literals and lookup
 * results one form in network byte order, so that equality and the range tests read the same
 * bytes.
 */
#include "fetch/guard.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "records/text.hpp"

namespace vx {

// ---------------------------------------------------------------- IpAddr

IpAddr IpAddr::v4(std::uint32_t address) {
  IpAddr ip;
  ip.family = Family::V4;
  // The highest byte goes first: 0x0A000001 is stored as 10, 0, 0, 1. The other twelve bytes stay
  // zero, which equality relies on.
  ip.bytes[0] = static_cast<std::uint8_t>(address >> 24);
  ip.bytes[1] = static_cast<std::uint8_t>(address >> 16);
  ip.bytes[2] = static_cast<std::uint8_t>(address >> 8);
  ip.bytes[3] = static_cast<std::uint8_t>(address);
  return ip;
}

IpAddr IpAddr::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  // Each part is widened before the shift; a plain uint8_t would be promoted to int, and 200 << 24
  // does not fit there.
  return v4((std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d);
}

IpAddr IpAddr::v6(const std::array<std::uint16_t, 8>& groups) {
  IpAddr ip;
  ip.family = Family::V6;
  for (int i = 0; i < 8; ++i) {
    // The high half of each group goes first, so 0x2001 is stored as 0x20, 0x01.
    ip.bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
    ip.bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i]);
  }
  return ip;
}

// The text is copied because inet_pton needs a terminated string. On failure out keeps its old
// value.
bool IpAddr::parse(std::string_view text, IpAddr& out) {
  const std::string s(text);
  in_addr a4{};
  if (inet_pton(AF_INET, s.c_str(), &a4) == 1) {
    // Clears out first: equality compares all sixteen bytes, and IPv4 fills only four.
    out = IpAddr{};
    out.family = Family::V4;
    // inet_pton already writes network order, so the bytes are copied without a swap.
    std::memcpy(out.bytes.data(), &a4, 4);
    return true;
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, s.c_str(), &a6) == 1) {
    out = IpAddr{};
    out.family = Family::V6;
    std::memcpy(out.bytes.data(), &a6, 16);
    return true;
  }
  return false;
}

// The reverse of v4(address): bytes 10, 0, 0, 1 give 0x0A000001, the numeric form the range table
// uses.
std::uint32_t IpAddr::v4_value() const {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

std::array<std::uint16_t, 8> IpAddr::v6_groups() const {
  std::array<std::uint16_t, 8> g{};
  for (int i = 0; i < 8; ++i) g[i] = static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  return g;
}

namespace {

std::string dotted(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
         "." + std::to_string(a & 0xFF);
}

void append_hex(std::string& out, std::uint16_t v) {
  static constexpr char digits[] = "0123456789abcdef";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const int d = (v >> shift) & 0xF;
    // Skips leading zeros but always writes the last digit, so 0x00A0 gives "a0" and 0 gives "0".
    if (d != 0 || started || shift == 0) {
      out += digits[d];
      started = true;
    }
  }
}

// Finds the longest run of zero groups, then writes the groups around it. For 1,0,0,2,0,0,0,3 the
// runs start at 1 (length 2) and 4 (length 3); the second wins and the text is "1:0:0:2::3".
std::string ipv6_text(const std::array<std::uint16_t, 8>& g) {
  // IPv4-mapped: ::ffff:a.b.c.d
  if (g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0 && g[5] == 0xFFFF) {
    return "::ffff:" + dotted((std::uint32_t{g[6]} << 16) | g[7]);
  }
  int best_start = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && g[j] == 0) ++j;
    // The strict comparison keeps the first of two equal runs, and a single zero group is never
    // shortened.
    if (j - i >= 2 && j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      // One less than the run, since the loop's own ++i steps over the last group.
      i += best_len - 1;
      continue;
    }
    // No separator at the start or right after "::", which already ends in a colon.
    if (!out.empty() && out.back() != ':') out += ':';
    append_hex(out, g[i]);
  }
  return out;
}

}  // namespace

std::string IpAddr::text() const {
  if (is_v4()) return dotted(v4_value());
  return ipv6_text(v6_groups());
}

// ---------------------------------------------------------------- lookup

LookupResult system_lookup(const std::string& host, std::uint16_t port) {
  IpAddr literal;
  // A literal address needs no resolver call, and the port plays no part in it.
  if (IpAddr::parse(host, literal)) return std::vector<IpAddr>{literal};

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    // For EAI_SYSTEM the real cause is in errno, which must be read before another call changes
    // it.
    if (rc == EAI_SYSTEM) return fail(IoError::from_errno(errno));
    return fail(IoError{0, gai_strerror(rc)});
  }
  std::vector<IpAddr> out;
  for (const addrinfo* p = list; p != nullptr; p = p->ai_next) {
    IpAddr ip;
    if (p->ai_family == AF_INET) {
      ip.family = IpAddr::Family::V4;
      std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr, 4);
    } else if (p->ai_family == AF_INET6) {
      ip.family = IpAddr::Family::V6;
      std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(p->ai_addr)->sin6_addr, 16);
    } else {
      // Other families are skipped, so a successful lookup can still return an empty list.
      continue;
    }
    out.push_back(ip);
  }
  freeaddrinfo(list);
  return out;
}

std::shared_ptr<const HostLookup> system_lookup_shared() {
  // A local static is built once, even when several threads make the first call together.
  static const std::shared_ptr<const HostLookup> instance = std::make_shared<const HostLookup>(system_lookup);
  return instance;
}

GuardPolicy clone_guard_policy(const GuardPolicy& policy) { return policy; }

// ---------------------------------------------------------------- URL policy

Status<> check_url_text(std::string_view typed) {
  if (text::trim(typed).size() > MAX_URL_LENGTH) return fail(AuditError::blocked("URL trop longue"));
  return {};
}

Result<url::Url> normalize_target_url(std::string_view target) {
  if (auto ok = check_url_text(target); !ok) return fail(std::move(ok).error());
  const std::string_view t = text::trim(target);
  if (t.find("://") != std::string_view::npos) {
    auto parsed = url::parse(t);
    if (!parsed) return fail(AuditError(parsed.error()));
    return std::move(parsed).value();
  }
  auto parsed = url::parse(t);
  if (parsed) {
    const std::string href = parsed->href();
    // Index of the character after the colon. For "mailto:x" it is 7 and href[7] is 'x', so the
    // URL is returned unchanged and check_url refuses its scheme.
    const std::size_t after = parsed->scheme.size() + 1;
    const bool slash_follows = after < href.size() && href[after] == '/';
    if (!slash_follows || parsed->scheme == "file") return std::move(parsed).value();
  }
  std::string with_scheme = "https://";
  with_scheme.append(t);
  auto again = url::parse(with_scheme);
  if (!again) return fail(AuditError(again.error()));
  return std::move(again).value();
}

// Goes by the parser's host type and value, not by the host's spelling. out is untouched when the
// result is false.
bool url_host_ip(const url::Url& u, IpAddr& out) {
  if (u.host_type == url::HostType::Ipv4) {
    out = IpAddr::v4(u.ipv4);
    return true;
  }
  if (u.host_type == url::HostType::Ipv6) {
    out = IpAddr::v6(u.ipv6);
    return true;
  }
  return false;
}

Status<> check_url(const GuardPolicy& policy, const url::Url& u) {
  if (u.href().size() > MAX_URL_LENGTH) return fail(AuditError::blocked("URL trop longue"));
  if (u.scheme != "http" && u.scheme != "https") {
    return fail(AuditError::blocked("sch\u00e9ma refus\u00e9 : " + u.scheme + " (http/https seulement)"));
  }
  if (!u.username.empty() || !u.password.empty()) {
    return fail(AuditError::blocked("identifiants dans l'URL refus\u00e9s"));
  }
  // An explicit port wins over the scheme's default one.
  const std::uint16_t port = u.port ? *u.port : u.port_or_known_default().value_or(0);
  if (std::find(policy.allowed_ports.begin(), policy.allowed_ports.end(), port) == policy.allowed_ports.end()) {
    return fail(AuditError::blocked("port refus\u00e9 : " + std::to_string(port) + " (80 et 443 seulement)"));
  }
  IpAddr ip;
  // A literal address is decided here by its range alone; the name rules below do not apply to it.
  if (url_host_ip(u, ip)) return check_ip(policy, ip);
  if (u.host_type == url::HostType::None || u.host_type == url::HostType::Empty || u.host.empty()) {
    return fail(AuditError::blocked("h\u00f4te manquant"));
  }
  return check_host_name(u.host);
}

// Trailing dots are removed first because "localhost." names the same host as "localhost". A host
// made only of dots ends up empty and is refused as missing.
Status<> check_host_name(std::string_view host) {
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty()) return fail(AuditError::blocked("h\u00f4te manquant"));
  const std::string name = text::ascii_lower(host);
  static constexpr std::string_view exact[] = {
      "localhost", "metadata", "instance-data", "metadata.google.internal", "metadata.goog", "instance-data.ec2.internal",
  };
  // The leading dot matters: "printer.local" is refused, but "mylocal" is not.
  static constexpr std::string_view suffixes[] = {".localhost", ".local", ".internal"};
  bool refused = std::find(std::begin(exact), std::end(exact), name) != std::end(exact);
  for (const auto s : suffixes) refused = refused || name.ends_with(s);
  if (refused) return fail(AuditError::blocked("h\u00f4te non public : " + name));
  return {};
}

Status<> check_ip(const GuardPolicy& policy, const IpAddr& ip) {
  // The allow list comes before the ranges, so a policy can open one address that is_public_ip
  // would refuse.
  if (std::find(policy.allowed_ips.begin(), policy.allowed_ips.end(), ip) != policy.allowed_ips.end()) return {};
  if (is_public_ip(ip)) return {};
  return fail(AuditError::blocked("destination priv\u00e9e, locale ou r\u00e9serv\u00e9e refus\u00e9e : " + ip.text()));
}

// ---------------------------------------------------------------- ranges

namespace {

constexpr bool in_net(std::uint32_t a, std::uint32_t net, int bits) {
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (a & mask) == net;
}

}  // namespace

bool is_public_ipv4(std::uint32_t a) {
  struct Net {
    std::uint32_t net;
    int bits;
  };
  static constexpr Net refused[] = {
      {0x00000000, 8},   // 0.0.0.0/8
      {0x0A000000, 8},   // 10.0.0.0/8
      {0x7F000000, 8},   // 127.0.0.0/8
      {0x64400000, 10},  // 100.64.0.0/10
      {0xA9FE0000, 16},  // 169.254.0.0/16
      {0xAC100000, 12},  // 172.16.0.0/12
      {0xC0000000, 24},  // 192.0.0.0/24
      {0xC0000200, 24},  // 192.0.2.0/24
      {0xC0586300, 24},  // 192.88.99.0/24
      {0xC0A80000, 16},  // 192.168.0.0/16
      {0xC6120000, 15},  // 198.18.0.0/15
      {0xC6336400, 24},  // 198.51.100.0/24
      {0xCB007100, 24},  // 203.0.113.0/24
      {0xE0000000, 3},   // 224.0.0.0/3
      {0xA83F8110, 32},  // 168.63.129.16
  };
  for (const auto& n : refused) {
    if (in_net(a, n.net, n.bits)) return false;
  }
  return true;
}

// Addresses that carry an IPv4 address are judged by it, so that a refused IPv4 destination cannot
// be reached through an IPv6 spelling.
bool is_public_ip(const IpAddr& ip) {
  if (ip.is_v4()) return is_public_ipv4(ip.v4_value());
  const auto g = ip.v6_groups();
  const std::uint32_t last32 = (std::uint32_t{g[6]} << 16) | g[7];
  // True for "::" and "::1" only.
  bool all_zero_but_last_bit = g[7] <= 1;
  for (int i = 0; i < 7; ++i) all_zero_but_last_bit = all_zero_but_last_bit && g[i] == 0;
  if (all_zero_but_last_bit) return false;
  // Multicast, ff00::/8.
  if (g[0] >= 0xFF00) return false;
  if (g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0 && (g[5] == 0xFFFF || g[5] == 0)) {
    return is_public_ipv4(last32);
  }
  // The NAT64 prefix 64:ff9b::/96, with the IPv4 address in the last two groups.
  if (g[0] == 0x64 && g[1] == 0xFF9B && g[2] == 0 && g[3] == 0 && g[4] == 0 && g[5] == 0) {
    return is_public_ipv4(last32);
  }
  // The local-use NAT64 prefix 64:ff9b:1::/48 is refused whatever it carries.
  if (g[0] == 0x64 && g[1] == 0xFF9B && g[2] == 1) return false;
  // Refuses only the discard range 100::/64 within this first group.
  if (g[0] == 0x0100) return !(g[1] == 0 && g[2] == 0 && g[3] == 0);
  // Refuses 2001::/23 and the documentation range 2001:db8::/32.
  if (g[0] == 0x2001) return !(g[1] < 0x0200 || g[1] == 0x0DB8);
  // 6to4 keeps the IPv4 address in groups 1 and 2: 2002:a00:1:: holds 0x0A000001, which is
  // refused.
  if (g[0] == 0x2002) return is_public_ipv4((std::uint32_t{g[1]} << 16) | g[2]);
  // Unique local addresses, fc00::/7: 0xFD12 & 0xFE00 is 0xFC00.
  if ((g[0] & 0xFE00) == 0xFC00) return false;
  // This mask spans fe80 to feff, so it takes in link-local (fe80::/10) and the old site-local
  // range (fec0::/10).
  if ((g[0] & 0xFF80) == 0xFE80) return false;
  return true;
}

}  // namespace vx
