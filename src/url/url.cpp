/*
 * Turns a finished Url back into text. href() gives the whole form, built on
 * href_without_fragment(), while origin() and the smaller getters assemble parts of it. The parts
 * are stored already encoded, so they are joined with separators and not escaped again; an absent
 * port, query or fragment leaves out its separator too.
 */
#include "url/url.hpp"

#include <charconv>

#include "url/code_points.hpp"

// The URL parser is in parser.cpp and the host parser in host.cpp; here are
// the scheme helpers, the getters and the serialisation.

namespace vx::url {

using namespace detail;

namespace {

void append_port(std::string& out, std::uint16_t port) {
  // The longest value, "65535", takes 5 of the 8 bytes, so to_chars cannot run out of room and its
  // error code needs no check.
  char buf[8];
  const auto r = std::to_chars(buf, buf + sizeof buf, port);
  out.append(buf, r.ptr);
}

// "" when `part` is absent or empty, else `mark` and the part.
std::string prefixed(char mark, const std::optional<std::string>& part) {
  // A present but empty query gives "" here, although href() still writes its '?'.
  if (!part || part->empty()) return {};
  std::string out;
  out.reserve(part->size() + 1);
  out.push_back(mark);
  out += *part;
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public helpers

bool is_special_scheme(std::string_view scheme) { return special_info(scheme) != nullptr; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const auto* info = special_info(scheme);
  // A negative port in the table marks a special scheme without a default.
  if (info == nullptr || info->port < 0) return std::nullopt;
  return static_cast<std::uint16_t>(info->port);
}

// ---------------------------------------------------------------------------
// Getters and serialisation

bool Url::is_special() const { return special_info(scheme) != nullptr; }

std::optional<std::uint16_t> Url::port_or_known_default() const {
  if (port) return port;
  return default_port(scheme);
}

std::string Url::protocol() const {
  std::string out;
  out.reserve(scheme.size() + 1);
  out += scheme;
  out.push_back(':');
  return out;
}

std::string Url::hostname() const { return host; }

std::string Url::host_and_port() const {
  if (host_type == HostType::None) return {};
  std::string out = host;
  if (port) {
    out.push_back(':');
    append_port(out, *port);
  }
  return out;
}

std::string Url::port_string() const {
  std::string out;
  if (port) append_port(out, *port);
  return out;
}

std::string Url::search() const { return prefixed('?', query); }

std::string Url::hash() const { return prefixed('#', fragment); }

std::string Url::href_without_fragment() const {
  std::string out;
  out.reserve(scheme.size() + username.size() + password.size() + host.size() + path.size() +
              (query ? query->size() : 0) + (fragment ? fragment->size() : 0) + 16);
  out += scheme;
  out.push_back(':');
  if (host_type != HostType::None) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += host;
    if (port) {
      out.push_back(':');
      append_port(out, *port);
    }
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    // Without a host, a path such as "//x" would read back as an authority, so "foo:/.//x" is
    // written instead; parsing drops the "." again.
    out += "/.";
  }
  out += path;
  if (query) {
    out.push_back('?');
    out += *query;
  }
  return out;
}

std::string Url::href() const {
  std::string out = href_without_fragment();
  if (fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    auto inner = parse(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
    std::string out;
    // The 9 covers "://" and a port of at most 6 characters, ":65535".
    out.reserve(scheme.size() + host.size() + 9);
    out += scheme;
    out += "://";
    out += host;
    if (port) {
      out.push_back(':');
      append_port(out, *port);
    }
    return out;
  }
  return "null";
}

}  // namespace vx::url
