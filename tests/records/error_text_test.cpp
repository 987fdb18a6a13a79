/*
 * Fixes the exact text shown for each kind of audit error, as well as for the URL errors on their
 * own. Tables pair an error value with its expected text and a loop compares them, so a new case
 * needs only a new row. Some texts are in French and others in English, and both are compared byte
 * for byte.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "records/error.hpp"

namespace vx {
namespace {

TEST(AuditErrorText, EveryKind) {
  const struct {
    AuditError error;
    const char* text;
  } cases[] = {
      {AuditError::blocked("adresse refusée"), "adresse refusée"},
      {AuditError::blocked(""), ""},
      {AuditError::http(404), "HTTP 404"},
      {AuditError::http(0), "HTTP 0"},
      {AuditError::unsupported_content_type(""), "unsupported content type: "},
      {AuditError::unsupported_content_type("image/png"), "unsupported content type: image/png"},
      {AuditError::too_large(2097152), "response too large (>2097152 bytes)"},
      {AuditError::timeout("lecture du corps"), "délai dépassé : lecture du corps"},
      {AuditError::fetch("connection refused"), "fetch failed: connection refused"},
      {AuditError(UrlError::RelativeUrlWithoutBase), "invalid URL: relative URL without a base"},
      {AuditError(UrlError::SetHostOnCannotBeABaseUrl),
       "invalid URL: a cannot-be-a-base URL doesn\u2019t have a host to set"},
      {AuditError(JsonError{"missing field `tool`", 1, 2}), "JSON: missing field `tool` at line 1 column 2"},
      {AuditError(JsonError{"EOF while parsing a value", 0, 0}), "JSON: EOF while parsing a value"},
      {AuditError(DatabaseError{19, "UNIQUE constraint failed: sites.origin", "constraint failed"}),
       "database: UNIQUE constraint failed: sites.origin"},
      {AuditError(DatabaseError{5, "", "database is locked"}), "database: Error code 5: database is locked"},
      {AuditError::message("site 7 introuvable"), "site 7 introuvable"},
      {AuditError(IoError{ENOENT, ""}), "E/S : No such file or directory (os error 2)"},
      {AuditError(IoError{0, "chemin invalide"}), "E/S : chemin invalide"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(AuditErrorText, UrlErrorTexts) {
  // These texts carry no "invalid URL: " prefix; that is added when the error is wrapped in an
  // AuditError, as the table above shows.
  const std::pair<UrlError, const char*> cases[] = {
      {UrlError::EmptyHost, "empty host"},
      {UrlError::IdnaError, "invalid international domain name"},
      {UrlError::InvalidPort, "invalid port number"},
      {UrlError::InvalidIpv4Address, "invalid IPv4 address"},
      {UrlError::InvalidIpv6Address, "invalid IPv6 address"},
      {UrlError::InvalidDomainCharacter, "invalid domain character"},
      {UrlError::RelativeUrlWithoutBase, "relative URL without a base"},
      {UrlError::RelativeUrlWithCannotBeABaseBase, "relative URL with a cannot-be-a-base base"},
      {UrlError::Overflow, "URLs more than 4 GB are not supported"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(url_error_text(e), text);
}

TEST(AuditErrorText, FormatAppendsToSink) {
  // Starts with some text to prove that formatting appends to the sink and does not overwrite what
  // the caller has already written.
  std::string sink = "vantorix: ";
  format_audit_error(AuditError::http(500), sink);
  EXPECT_EQ(sink, "vantorix: HTTP 500");
}

}  // namespace
}  // namespace vx
