/*
 * Builds the system's errors and turns them into the text a user sees. The factories pair a kind
 * with the payload alternative that kind is read back from, and `format_audit_error` relies on
 * that pairing when it picks an accessor by kind. JSON, database, system and URL errors bring
 * their own text, which is put behind a prefix.
 */
#include "records/error.hpp"

#include <cstring>

namespace vx {

std::string JsonError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string_view url_error_text(UrlError e) {
  switch (e) {
    case UrlError::EmptyHost: return "empty host";
    case UrlError::IdnaError: return "invalid international domain name";
    case UrlError::InvalidPort: return "invalid port number";
    case UrlError::InvalidIpv4Address: return "invalid IPv4 address";
    case UrlError::InvalidIpv6Address: return "invalid IPv6 address";
    case UrlError::InvalidDomainCharacter: return "invalid domain character";
    case UrlError::RelativeUrlWithoutBase: return "relative URL without a base";
    case UrlError::RelativeUrlWithCannotBeABaseBase: return "relative URL with a cannot-be-a-base base";
    case UrlError::SetHostOnCannotBeABaseUrl: return "a cannot-be-a-base URL doesn\u2019t have a host to set";
    case UrlError::Overflow: return "URLs more than 4 GB are not supported";
  }
  // Reached only by a value outside the enumeration; with no default case, a compiler can warn
  // when a new condition is left out above.
  return "";
}

std::string DatabaseError::text() const {
  if (!message.empty()) return message;
  // Without a message of its own, the code and SQLite's description of it.
  return "Error code " + std::to_string(code) + ": " + description;
}

// Keeps the number alone; its wording is looked up only when `text` is called.
IoError IoError::from_errno(int code) {
  return IoError{code, {}};
}

std::string IoError::text() const {
  if (os_code == 0) return description;
  char buf[256];
  // This form may return a static string and leave `buf` untouched, so the returned pointer must
  // be used, not the buffer.
  const char* msg = strerror_r(os_code, buf, sizeof buf);  // GNU form
  return std::string(msg) + " (os error " + std::to_string(os_code) + ")";
}

AuditError AuditError::blocked(std::string text) { return {ErrorKind::Blocked, std::move(text)}; }
// Widened to share the 64-bit alternative with the size cap; `status()` narrows it back without
// loss.
AuditError AuditError::http(std::uint16_t status) { return {ErrorKind::Http, std::uint64_t{status}}; }
AuditError AuditError::unsupported_content_type(std::string ct) {
  return {ErrorKind::UnsupportedContentType, std::move(ct)};
}
AuditError AuditError::too_large(std::uint64_t cap) { return {ErrorKind::TooLarge, cap}; }
AuditError AuditError::timeout(std::string what) { return {ErrorKind::Timeout, std::move(what)}; }
AuditError AuditError::fetch(std::string detail) { return {ErrorKind::Fetch, std::move(detail)}; }
AuditError AuditError::message(std::string text) { return {ErrorKind::Message, std::move(text)}; }

// An accessor that does not match the kind would throw `std::bad_variant_access`, so a new kind
// needs a matching payload and a case here.
void format_audit_error(const AuditError& e, std::string& out) {
  switch (e.kind()) {
    case ErrorKind::Blocked:
    case ErrorKind::Message: out += e.detail(); break;
    case ErrorKind::Http: out += "HTTP " + std::to_string(e.status()); break;
    case ErrorKind::UnsupportedContentType: out += "unsupported content type: " + e.detail(); break;
    case ErrorKind::TooLarge: out += "response too large (>" + std::to_string(e.cap()) + " bytes)"; break;
    case ErrorKind::Timeout: out += "d\u00e9lai d\u00e9pass\u00e9 : " + e.detail(); break;
    case ErrorKind::Fetch: out += "fetch failed: " + e.detail(); break;
    case ErrorKind::InvalidUrl: out += "invalid URL: "; out += url_error_text(e.url_error()); break;
    case ErrorKind::Json: out += "JSON: " + e.json_error().text(); break;
    case ErrorKind::Database: out += "database: " + e.database_error().text(); break;
    case ErrorKind::Io: out += "E/S : " + e.io_error().text(); break;
  }
}

std::string AuditError::text() const {
  std::string s;
  format_audit_error(*this, s);
  return s;
}

}  // namespace vx
