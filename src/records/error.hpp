#pragma once
// AuditError: the one error type of the system. Its text is the whole message
// a user sees.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "records/result.hpp"

namespace vx {

// A JSON error: message, and the line and column where it was found
// (line 0 when it has no position).
struct JsonError {
  std::string message;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  std::string text() const;
  bool operator==(const JsonError&) const = default;
};

// The conditions of the URL parser.
enum class UrlError {
  EmptyHost,
  IdnaError,
  InvalidPort,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,
  RelativeUrlWithoutBase,
  RelativeUrlWithCannotBeABaseBase,
  SetHostOnCannotBeABaseUrl,
  Overflow,
};
std::string_view url_error_text(UrlError e);

// A failed SQLite call: its extended result code and the message SQLite gave
// for it (empty when it gave none), or a description of another database fault.
struct DatabaseError {
  int code = 0;
  std::string message;
  std::string description;  // the store's description of `code`, used when `message` is empty

  std::string text() const;
  bool operator==(const DatabaseError&) const = default;
};

// A failed file or system call: an operating-system error code, or else a
// description of its own.
struct IoError {
  int os_code = 0;  // 0: no system code, `description` stands alone
  std::string description;

  static IoError from_errno(int code);
  std::string text() const;
  bool operator==(const IoError&) const = default;
};

enum class ErrorKind : std::uint8_t {
  Blocked,
  Http,
  UnsupportedContentType,
  TooLarge,
  Timeout,
  Fetch,
  InvalidUrl,
  Json,
  Database,
  Message,
  Io,
};

class AuditError {
 public:
  static AuditError blocked(std::string text);
  static AuditError http(std::uint16_t status);
  static AuditError unsupported_content_type(std::string content_type);
  static AuditError too_large(std::uint64_t cap);
  static AuditError timeout(std::string what);
  static AuditError fetch(std::string detail);
  static AuditError message(std::string text);

  AuditError(JsonError e) : kind_(ErrorKind::Json), payload_(std::move(e)) {}
  AuditError(DatabaseError e) : kind_(ErrorKind::Database), payload_(std::move(e)) {}
  AuditError(IoError e) : kind_(ErrorKind::Io), payload_(std::move(e)) {}
  AuditError(UrlError e) : kind_(ErrorKind::InvalidUrl), payload_(e) {}

  ErrorKind kind() const { return kind_; }

  // Payload accessors; each is valid only for its kinds.
  const std::string& detail() const { return std::get<std::string>(payload_); }  // text kinds
  std::uint16_t status() const { return static_cast<std::uint16_t>(std::get<std::uint64_t>(payload_)); }
  std::uint64_t cap() const { return std::get<std::uint64_t>(payload_); }
  UrlError url_error() const { return std::get<UrlError>(payload_); }
  const JsonError& json_error() const { return std::get<JsonError>(payload_); }
  const DatabaseError& database_error() const { return std::get<DatabaseError>(payload_); }
  const IoError& io_error() const { return std::get<IoError>(payload_); }

  // The error's text form.
  std::string text() const;
  bool operator==(const AuditError&) const = default;

 private:
  using Payload = std::variant<std::string, std::uint64_t, UrlError, JsonError, DatabaseError, IoError>;
  AuditError(ErrorKind k, Payload p) : kind_(k), payload_(std::move(p)) {}
  // Builds the payload in place (avoids moving a whole variant).
  AuditError(ErrorKind k, std::string text) : kind_(k), payload_(std::in_place_index<0>, std::move(text)) {}
  AuditError(ErrorKind k, std::uint64_t value) : kind_(k), payload_(std::in_place_index<1>, value) {}

  ErrorKind kind_;
  Payload payload_;
};

// Appends the error's text to `sink`.
void format_audit_error(const AuditError& e, std::string& sink);

}  // namespace vx
