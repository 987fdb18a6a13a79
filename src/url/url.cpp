#include "url/url.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "records/text.hpp"

// Failures of the parser and the condition each one reports:
//   no scheme and no base ............................ RelativeUrlWithoutBase
//   no scheme, base with an opaque path (not "#...") . RelativeUrlWithCannotBeABaseBase
//   credentials followed by nothing ("http://u@/"),
//   empty host of a special URL ("http:///", "http://:1") EmptyHost
//   port with a non-digit or above 65535 ............. InvalidPort
//   "[" host without "]", any malformed IPv6 literal . InvalidIpv6Address
//   forbidden host code point in an opaque host,
//   forbidden domain code point after domain to ASCII  InvalidDomainCharacter
//   UTS #46 processing fails or gives an empty name .. IdnaError
//   domain ending in a number that is no valid IPv4 .. InvalidIpv4Address
//   input longer than 4 GiB .......................... Overflow
// SetHostOnCannotBeABaseUrl belongs to host setters, which this module does
// not offer.

namespace vx::url {

namespace {

// ---------------------------------------------------------------------------
// Character classes and percent-encode sets

constexpr bool is_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(unsigned char c) {
  return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr unsigned hex_value(unsigned char c) {
  return is_digit(c) ? c - '0' : static_cast<unsigned>((c | 0x20) - 'a' + 10);
}
constexpr char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

enum EncodeSet : std::uint8_t {
  kC0 = 1,
  kFragment = 2,
  kQuery = 4,
  kSpecialQuery = 8,
  kPath = 16,
  kUserinfo = 32,
};

struct EncodeTable {
  std::uint8_t bits[256];
  constexpr EncodeTable() : bits() {
    for (int c = 0; c < 256; ++c) {
      std::uint8_t b = 0;
      const bool c0 = c < 0x20 || c > 0x7E;
      if (c0) b |= kC0;
      const bool frag = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
      if (frag) b |= kFragment;
      const bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
      if (query) b |= kQuery;
      if (query || c == '\'') b |= kSpecialQuery;
      const bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
      if (path) b |= kPath;
      const bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                            (c >= '[' && c <= '^') || c == '|';
      if (userinfo) b |= kUserinfo;
      bits[c] = b;
    }
  }
};
constexpr EncodeTable ENCODE_TABLE{};

inline bool in_set(unsigned char c, EncodeSet set) { return (ENCODE_TABLE.bits[c] & set) != 0; }

constexpr char HEX_UPPER[] = "0123456789ABCDEF";

inline void append_encoded(std::string& out, char ch, EncodeSet set) {
  const auto c = static_cast<unsigned char>(ch);
  if (in_set(c, set)) {
    const char buf[3] = {'%', HEX_UPPER[c >> 4], HEX_UPPER[c & 15]};
    out.append(buf, 3);
  } else {
    out.push_back(ch);
  }
}

inline void append_encoded(std::string& out, std::string_view s, EncodeSet set) {
  for (char ch : s) append_encoded(out, ch, set);
}

constexpr bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

constexpr bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---------------------------------------------------------------------------
// Special schemes

struct SchemeInfo {
  std::string_view name;
  int port;  // -1: none
};
constexpr SchemeInfo SPECIAL_SCHEMES[] = {
    {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}, {"file", -1},
};

const SchemeInfo* special_info(std::string_view scheme) {
  for (const auto& s : SPECIAL_SCHEMES) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Path helpers (the path is kept serialised: "/seg1/seg2", "" when empty)

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_single_dot(s.substr(1))) || (s[3] == '.' && is_single_dot(s.substr(0, 3)));
    case 6:
      return is_single_dot(s.substr(0, 3)) && is_single_dot(s.substr(3));
    default:
      return false;
  }
}

std::string_view first_segment(const std::string& path) {
  if (path.empty()) return {};
  const auto end = path.find('/', 1);
  return std::string_view(path).substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

void shorten_path(Url& url) {
  if (url.path.empty()) return;
  // A lone drive letter ("/C:") of a file URL stays.
  if (url.path.size() == 3 && url.scheme == "file" && is_normalized_windows_drive_letter(std::string_view(url.path).substr(1))) {
    return;
  }
  url.path.resize(url.path.rfind('/'));
}

// ---------------------------------------------------------------------------
// IPv4

// Parses one part of an IPv4 host. Returns false on failure; values beyond
// 32 bits saturate (they fail the range checks that follow).
bool parse_ipv4_number(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] | 0x20) == 'x') {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t v = 0;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned d;
    if (radix == 16) {
      if (!is_hex(c)) return false;
      d = hex_value(c);
    } else {
      if (!is_digit(c)) return false;
      d = c - '0';
      if (d >= radix) return false;
    }
    if (v < (std::uint64_t{1} << 40)) v = v * radix + d;
  }
  out = v;
  return true;
}

bool ends_in_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  const auto dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (last.empty()) return false;
  if (std::all_of(last.begin(), last.end(), [](char c) { return is_digit(static_cast<unsigned char>(c)); })) {
    return true;
  }
  std::uint64_t ignored;
  return parse_ipv4_number(last, ignored);
}

bool parse_ipv4(std::string_view s, std::uint32_t& out) {
  std::string_view parts[4];
  std::size_t count = 0;
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const auto dot = s.find('.', start);
    if (count == 4) return false;
    parts[count++] = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  std::uint64_t numbers[4];
  for (std::size_t i = 0; i < count; ++i) {
    if (!parse_ipv4_number(parts[i], numbers[i])) return false;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return false;
  }
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return false;
  std::uint64_t v = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) v += numbers[i] << (8 * (3 - i));
  out = static_cast<std::uint32_t>(v);
  return true;
}

// ---------------------------------------------------------------------------
// IPv6

bool parse_ipv6(std::string_view s, std::array<std::uint16_t, 8>& address) {
  address.fill(0);
  std::size_t piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = s.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(s[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    ++piece;
    compress = static_cast<int>(piece);
  }
  while (at(p) != -1) {
    if (piece == 8) return false;
    if (at(p) == ':') {
      if (compress != -1) return false;
      ++p;
      ++piece;
      compress = static_cast<int>(piece);
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_hex(static_cast<unsigned char>(at(p)))) {
      value = value * 16 + hex_value(static_cast<unsigned char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return false;
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return false;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (at(p) == -1 || !is_digit(static_cast<unsigned char>(at(p)))) return false;
        while (at(p) != -1 && is_digit(static_cast<unsigned char>(at(p)))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return false;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return false;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return false;
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return false;
    } else if (at(p) != -1) {
      return false;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    std::size_t swaps = piece - static_cast<std::size_t>(compress);
    std::size_t i = 7;
    while (i != 0 && swaps > 0) {
      std::swap(address[i], address[static_cast<std::size_t>(compress) + swaps - 1]);
      --i;
      --swaps;
    }
  } else if (piece != 8) {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Domain to ASCII

const UIDNA* uts46() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* p = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ,
                                     &status);
    return U_FAILURE(status) ? nullptr : p;
  }();
  return idna;
}

// Errors that the options of the URL Standard switch off: hyphen placement
// (CheckHyphens=false) and label and name lengths (VerifyDnsLength=false).
constexpr std::uint32_t IGNORED_IDNA_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                              UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                              UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool needs_idna(std::string_view domain) {
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const auto c = static_cast<unsigned char>(domain[i]);
    if (c >= 0x80) return true;
    if ((i == 0 || domain[i - 1] == '.') && domain.size() - i >= 4 && (c | 0x20) == 'x' &&
        (domain[i + 1] | 0x20) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-') {
      return true;
    }
  }
  return false;
}

Result<std::string, UrlError> run_uts46(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return fail(UrlError::IdnaError);
  if (domain.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) {
    return fail(UrlError::IdnaError);
  }
  std::string out(domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                               out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(len) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return fail(UrlError::IdnaError);
    if ((info.errors & ~IGNORED_IDNA_ERRORS) != 0) return fail(UrlError::IdnaError);
    out.resize(static_cast<std::size_t>(len));
    return out;
  }
  return fail(UrlError::IdnaError);
}

// ---------------------------------------------------------------------------
// The parser

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }

// Trims C0 controls and spaces, drops tabs and newlines, and replaces
// ill-formed UTF-8 by U+FFFD. Returns a view into `storage` or into `input`.
std::string_view preprocess(std::string_view input, std::string& storage) {
  while (!input.empty() && is_c0_or_space(static_cast<unsigned char>(input.front()))) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(static_cast<unsigned char>(input.back()))) input.remove_suffix(1);
  bool has_tab_or_newline = false;
  bool has_non_ascii = false;
  for (char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t' || c == '\n' || c == '\r') has_tab_or_newline = true;
    if (c >= 0x80) has_non_ascii = true;
  }
  const bool bad_utf8 = has_non_ascii && !text::is_valid_utf8(input);
  if (!has_tab_or_newline && !bad_utf8) return input;
  storage.clear();
  storage.reserve(input.size());
  for (char ch : input) {
    if (ch != '\t' && ch != '\n' && ch != '\r') storage.push_back(ch);
  }
  if (bad_utf8) storage = text::to_valid_utf8(storage);
  return storage;
}

constexpr std::size_t RESTART = static_cast<std::size_t>(-1);

class Parser {
 public:
  Parser(std::string_view input, const Url* base) : in_(input), base_(base) {}

  Result<Url, UrlError> run();

 private:
  int at(std::size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : -1; }
  std::string_view remaining() const {
    return pointer_ + 1 < in_.size() ? in_.substr(pointer_ + 1) : std::string_view{};
  }
  std::string_view from_pointer() const { return pointer_ < in_.size() ? in_.substr(pointer_) : std::string_view{}; }
  bool special() const { return special_; }
  void set_scheme(std::string_view s) {
    url_.scheme.assign(s);
    special_ = special_info(url_.scheme) != nullptr;
  }
  bool parse_host_into(std::string_view buffer, UrlError& err);
  void copy_host_from_base() {
    url_.host_type = base_->host_type;
    url_.host = base_->host;
    url_.ipv4 = base_->ipv4;
    url_.ipv6 = base_->ipv6;
  }
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    copy_host_from_base();
    url_.port = base_->port;
  }
  // '?' opens the query and '#' the fragment; any other code point is left
  // to the caller (returns false).
  bool open_query_or_fragment(int c, State& state) {
    if (c == '?') {
      url_.query.emplace();
      state = State::Query;
      return true;
    }
    if (c == '#') {
      url_.fragment.emplace();
      state = State::Fragment;
      return true;
    }
    return false;
  }

  std::string_view in_;
  const Url* base_;
  Url url_;
  bool special_ = false;
  std::size_t pointer_ = 0;
};

bool Parser::parse_host_into(std::string_view buffer, UrlError& err) {
  auto host = parse_host(buffer, !special_);
  if (!host) {
    err = host.error();
    return false;
  }
  url_.host_type = host->type;
  url_.host = std::move(host->serialized);
  url_.ipv4 = host->ipv4;
  url_.ipv6 = host->ipv6;
  return true;
}

Result<Url, UrlError> Parser::run() {
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool port_seen = false;
  std::uint32_t port_value = 0;
  UrlError err{};
  const std::size_t n = in_.size();
  url_.path.reserve(n);

  for (pointer_ = 0;; ++pointer_) {
    const int c = at(pointer_);
    switch (state) {
      case State::SchemeStart:
        if (c != -1 && is_alpha(static_cast<unsigned char>(c))) {
          buffer.push_back(lower(static_cast<char>(c)));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --pointer_;
        }
        break;

      case State::Scheme:
        if (c != -1 && (is_alpha(static_cast<unsigned char>(c)) || is_digit(static_cast<unsigned char>(c)) ||
                        c == '+' || c == '-' || c == '.')) {
          buffer.push_back(lower(static_cast<char>(c)));
        } else if (c == ':') {
          set_scheme(buffer);
          buffer.clear();
          if (url_.scheme == "file") {
            state = State::File;
          } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special_) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(pointer_ + 1) == '/') {
            state = State::PathOrAuthority;
            ++pointer_;
          } else {
            url_.opaque_path = true;
            url_.path.clear();
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          pointer_ = RESTART;
        }
        break;

      case State::NoScheme:
        if (base_ == nullptr) return fail(UrlError::RelativeUrlWithoutBase);
        if (base_->opaque_path && c != '#') return fail(UrlError::RelativeUrlWithCannotBeABaseBase);
        if (base_->opaque_path && c == '#') {
          set_scheme(base_->scheme);
          url_.opaque_path = true;
          url_.path = base_->path;
          url_.query = base_->query;
          url_.fragment.emplace();
          state = State::Fragment;
        } else if (base_->scheme != "file") {
          state = State::Relative;
          --pointer_;
        } else {
          state = State::File;
          --pointer_;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(pointer_ + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state = State::Relative;
          --pointer_;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --pointer_;
        }
        break;

      case State::Relative:
        set_scheme(base_->scheme);
        if (c == '/') {
          state = State::RelativeSlash;
        } else if (special_ && c == '\\') {
          state = State::RelativeSlash;
        } else {
          copy_authority_from_base();
          url_.path = base_->path;
          url_.query = base_->query;
          if (!open_query_or_fragment(c, state) && c != -1) {
            url_.query.reset();
            shorten_path(url_);
            state = State::Path;
            --pointer_;
          }
        }
        break;

      case State::RelativeSlash:
        if (special_ && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          copy_authority_from_base();
          state = State::Path;
          --pointer_;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && at(pointer_ + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --pointer_;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --pointer_;
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char ch : buffer) {
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url_.password : url_.username, ch, kUserinfo);
          }
          buffer.clear();
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail(UrlError::EmptyHost);
          pointer_ -= buffer.size() + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail(UrlError::EmptyHost);
          if (!parse_host_into(buffer, err)) return fail(err);
          buffer.clear();
          state = State::Port;
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          --pointer_;
          if (special_ && buffer.empty()) return fail(UrlError::EmptyHost);
          if (!parse_host_into(buffer, err)) return fail(err);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Port:
        if (c != -1 && is_digit(static_cast<unsigned char>(c))) {
          port_seen = true;
          port_value = std::min<std::uint32_t>(port_value * 10 + static_cast<std::uint32_t>(c - '0'), 1u << 20);
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (port_seen) {
            if (port_value > 65535) return fail(UrlError::InvalidPort);
            const auto* info = special_info(url_.scheme);
            if (info != nullptr && info->port == static_cast<int>(port_value)) {
              url_.port.reset();
            } else {
              url_.port = static_cast<std::uint16_t>(port_value);
            }
          }
          state = State::PathStart;
          --pointer_;
        } else {
          return fail(UrlError::InvalidPort);
        }
        break;

      case State::File:
        set_scheme("file");
        url_.host_type = HostType::Empty;
        url_.host.clear();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme == "file") {
          copy_host_from_base();
          url_.path = base_->path;
          url_.query = base_->query;
          if (!open_query_or_fragment(c, state) && c != -1) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path(url_);
            } else {
              url_.path.clear();
            }
            state = State::Path;
            --pointer_;
          }
        } else {
          state = State::Path;
          --pointer_;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme == "file") {
            copy_host_from_base();
            if (!starts_with_windows_drive_letter(from_pointer())) {
              const auto first = first_segment(base_->path);
              if (!base_->path.empty() && is_normalized_windows_drive_letter(first)) {
                url_.path.push_back('/');
                url_.path.append(first);
              }
            }
          }
          state = State::Path;
          --pointer_;
        }
        break;

      case State::FileHost:
        if (c == -1 || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (is_windows_drive_letter(buffer)) {
            // The "host" was a drive letter: it stays in the buffer and
            // becomes the first path segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url_.host_type = HostType::Empty;
            url_.host.clear();
            state = State::PathStart;
          } else {
            if (!parse_host_into(buffer, err)) return fail(err);
            if (url_.host_type == HostType::Domain && url_.host == "localhost") {
              url_.host_type = HostType::Empty;
              url_.host.clear();
            }
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::PathStart:
        if (special_) {
          state = State::Path;
          if (c != '/' && c != '\\') --pointer_;
        } else if (!open_query_or_fragment(c, state) && c != -1) {
          state = State::Path;
          if (c != '/') --pointer_;
        }
        break;

      case State::Path:
        if (c == -1 || c == '/' || (special_ && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special_ && c == '\\');
          if (is_double_dot(buffer)) {
            shorten_path(url_);
            if (!slash) url_.path.push_back('/');
          } else if (is_single_dot(buffer) && !slash) {
            url_.path.push_back('/');
          } else if (!is_single_dot(buffer)) {
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url_.path.push_back('/');
            url_.path.append(buffer);
          }
          buffer.clear();
          open_query_or_fragment(c, state);
        } else {
          append_encoded(buffer, static_cast<char>(c), kPath);
        }
        break;

      case State::OpaquePath:
        if (!open_query_or_fragment(c, state) && c != -1) {
          append_encoded(url_.path, static_cast<char>(c), kC0);
        }
        break;

      case State::Query:
        if (c == '#') {
          url_.fragment.emplace();
          state = State::Fragment;
        } else if (c != -1) {
          if (url_.query->capacity() == 0) url_.query->reserve(n - pointer_);
          append_encoded(*url_.query, static_cast<char>(c), special_ ? kSpecialQuery : kQuery);
        }
        break;

      case State::Fragment:
        if (c != -1) {
          if (url_.fragment->capacity() == 0) url_.fragment->reserve(n - pointer_);
          append_encoded(*url_.fragment, static_cast<char>(c), kFragment);
        }
        break;
    }
    if (pointer_ != RESTART && pointer_ >= n) break;
  }
  return std::move(url_);
}

void append_port(std::string& out, std::uint16_t port) {
  char buf[8];
  const auto r = std::to_chars(buf, buf + sizeof buf, port);
  out.append(buf, r.ptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Public helpers

bool is_special_scheme(std::string_view scheme) { return special_info(scheme) != nullptr; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const auto* info = special_info(scheme);
  if (info == nullptr || info->port < 0) return std::nullopt;
  return static_cast<std::uint16_t>(info->port);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  out.reserve(15);
  for (int i = 3; i >= 0; --i) {
    char buf[4];
    const auto r = std::to_chars(buf, buf + sizeof buf, (address >> (8 * i)) & 0xFF);
    out.append(buf, r.ptr);
    if (i != 0) out.push_back('.');
  }
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out;
  out.reserve(39);
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    const auto piece = address[static_cast<std::size_t>(i)];
    if (ignore0 && piece == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[5];
    const auto r = std::to_chars(buf, buf + sizeof buf, piece, 16);
    out.append(buf, r.ptr);
    if (i != 7) out.push_back(':');
  }
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto c = static_cast<unsigned char>(input[i]);
    if (c == '%' && i + 2 < input.size() && is_hex(static_cast<unsigned char>(input[i + 1])) &&
        is_hex(static_cast<unsigned char>(input[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(input[i + 2]))));
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

Result<std::string, UrlError> domain_to_ascii(std::string_view domain) {
  std::string result;
  // An ASCII name without an "xn--" label maps to its lower-case form.
  if (!needs_idna(domain)) {
    result.resize(domain.size());
    std::transform(domain.begin(), domain.end(), result.begin(), lower);
  } else {
    auto r = run_uts46(domain);
    if (!r) return fail(r.error());
    result = std::move(*r);
  }
  if (result.empty()) return fail(UrlError::IdnaError);
  for (char ch : result) {
    if (is_forbidden_domain(static_cast<unsigned char>(ch))) return fail(UrlError::InvalidDomainCharacter);
  }
  return result;
}

Result<Host, UrlError> parse_host(std::string_view input, bool is_opaque) {
  Host host;
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail(UrlError::InvalidIpv6Address);
    if (!parse_ipv6(input.substr(1, input.size() - 2), host.ipv6)) return fail(UrlError::InvalidIpv6Address);
    host.type = HostType::Ipv6;
    host.serialized.reserve(41);
    host.serialized.push_back('[');
    host.serialized += serialize_ipv6(host.ipv6);
    host.serialized.push_back(']');
    return host;
  }
  if (is_opaque) {
    for (char ch : input) {
      if (is_forbidden_host(static_cast<unsigned char>(ch))) return fail(UrlError::InvalidDomainCharacter);
    }
    if (input.empty()) {
      host.type = HostType::Empty;
      return host;
    }
    host.type = HostType::Opaque;
    host.serialized.reserve(input.size());
    append_encoded(host.serialized, input, kC0);
    return host;
  }
  if (input.empty()) return fail(UrlError::EmptyHost);
  auto ascii = input.find('%') == std::string_view::npos ? domain_to_ascii(input)
                                                          : domain_to_ascii(percent_decode(input));
  if (!ascii) return fail(ascii.error());
  if (ends_in_number(*ascii)) {
    if (!parse_ipv4(*ascii, host.ipv4)) return fail(UrlError::InvalidIpv4Address);
    host.type = HostType::Ipv4;
    host.serialized = serialize_ipv4(host.ipv4);
    return host;
  }
  host.type = HostType::Domain;
  host.serialized = std::move(*ascii);
  return host;
}

Result<Url, UrlError> parse(std::string_view input, const Url* base) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) return fail(UrlError::Overflow);
  std::string storage;
  const std::string_view prepared = preprocess(input, storage);
  return Parser(prepared, base).run();
}

Result<Url, UrlError> parse(std::string_view input, std::string_view base) {
  auto b = parse(base, nullptr);
  if (!b) return fail(b.error());
  return parse(input, &*b);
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

std::string Url::search() const {
  if (!query || query->empty()) return {};
  std::string out;
  out.reserve(query->size() + 1);
  out.push_back('?');
  out += *query;
  return out;
}

std::string Url::hash() const {
  if (!fragment || fragment->empty()) return {};
  std::string out;
  out.reserve(fragment->size() + 1);
  out.push_back('#');
  out += *fragment;
  return out;
}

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
