/*
 * Turns text into a Url in one pass over cleaned-up bytes. parse() preprocesses the input and
 * hands it to a Parser, whose run() passes the byte at pointer_ to the function of the current
 * state and then moves on by one. States steer that loop through state_ and pointer_, stepping
 * back so the next state rereads a byte or jumping over a whole run. They collect pieces in
 * buffer_, write finished ones into url_, and copy from base_ what a relative reference leaves
 * out.
 */
#include <algorithm>
#include <limits>

#include "records/text.hpp"
#include "url/code_points.hpp"
#include "url/url.hpp"

// The URL parser: a state machine with one member function per state. Hosts
// are parsed in host.cpp, the getters and the serialisation are in url.cpp.
//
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

using namespace detail;

namespace {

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
  // Setting bit 0x20 folds 'E' (0x45) to 'e' (0x65), so "%2E" and "%2e" both count as a dot.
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

// Gives "C:" for "/C:/a". The search starts at 1 to step over the leading '/', and the result is a
// view that dies with `path`.
std::string_view first_segment(const std::string& path) {
  if (path.empty()) return {};
  const auto end = path.find('/', 1);
  return std::string_view(path).substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

// Cuts the last segment with its slash: "/a/b" becomes "/a", and "/a" becomes "". A non-empty path
// must hold a '/', since otherwise rfind gives npos and resize would throw.
void shorten_path(Url& url) {
  if (url.path.empty()) return;
  // A lone drive letter ("/C:") of a file URL stays.
  if (url.path.size() == 3 && url.scheme == "file" && is_normalized_windows_drive_letter(std::string_view(url.path).substr(1))) {
    return;
  }
  url.path.resize(url.path.rfind('/'));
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

// After a state moves the pointer back before the input's start, the loop's
// increment brings it to 0.
constexpr std::size_t RESTART = static_cast<std::size_t>(-1);

// The state machine: one member function per state, each given the code
// point at the pointer (-1 past the end). A state function returns false on
// failure, with the failure in `err_`.
class Parser {
 public:
  // Keeps only a view and a pointer, so the input's bytes and the base must outlive run().
  Parser(std::string_view input, const Url* base) : in_(input), base_(base) {}

  Result<Url, UrlError> run();

 private:
  bool step(int c);

  bool scheme_start(int c);
  bool scheme(int c);
  bool no_scheme(int c);
  bool special_relative_or_authority(int c);
  bool path_or_authority(int c);
  bool relative(int c);
  bool relative_slash(int c);
  bool special_authority_slashes(int c);
  bool special_authority_ignore_slashes(int c);
  bool authority(int c);
  bool host(int c);
  bool port(int c);
  bool file(int c);
  bool file_slash(int c);
  bool file_host(int c);
  bool path_start(int c);
  bool path(int c);
  bool opaque_path(int c);
  bool query(int c);
  bool fragment(int c);

  // Out-of-range reads give -1, so states can look ahead with at(pointer_ + 1) without a length
  // check of their own.
  int at(std::size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : -1; }
  // The end of the run of code points from the pointer on that `keep`
  // accepts (the code point at the pointer is taken as accepted): a state
  // that does the same for each of them takes the run at once.
  template <class Keep>
  std::size_t run_end(Keep keep) const {
    std::size_t end = pointer_ + 1;
    while (end < in_.size() && keep(in_[end])) ++end;
    // Callers set pointer_ to this value minus one, because run() adds one before the next step.
    return end;
  }
  std::string_view from_pointer() const { return pointer_ < in_.size() ? in_.substr(pointer_) : std::string_view{}; }
  // Moves to state `s`, which reads the current code point again.
  void reconsume(State s) {
    state_ = s;
    // At pointer 0 this wraps to RESTART, which run() excludes from its end test and increments
    // back to 0.
    --pointer_;
  }
  bool failure(UrlError e) {
    err_ = e;
    return false;
  }
  // Whether `c` ends the authority, the host or the port.
  bool ends_authority(int c) const { return c == -1 || c == '/' || c == '?' || c == '#' || (special_ && c == '\\'); }
  // special_ caches a property of the scheme, and host parsing, backslash handling and the query's
  // encode set depend on it, so the parser changes the scheme only here.
  void set_scheme(std::string_view s) {
    url_.scheme.assign(s);
    special_ = special_info(url_.scheme) != nullptr;
  }
  bool parse_host_into(std::string_view buffer);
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
  bool open_query_or_fragment(int c) {
    if (c == '?') {
      url_.query.emplace();
      state_ = State::Query;
      return true;
    }
    if (c == '#') {
      url_.fragment.emplace();
      state_ = State::Fragment;
      return true;
    }
    return false;
  }

  std::string_view in_;
  // Null when there is no base. relative() and relative_slash() use it unchecked, since scheme()
  // and no_scheme() test it before leading there.
  const Url* base_;
  Url url_;
  bool special_ = false;
  std::size_t pointer_ = 0;
  State state_ = State::SchemeStart;
  UrlError err_{};
  // Shared by the scheme, authority, host and path states, so leftovers would leak into the next
  // part; file_host() uses just that to hand a drive letter to path().
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // Tells "h:" from "h:0", as port_value_ is 0 in both.
  bool port_seen_ = false;
  std::uint32_t port_value_ = 0;
};

bool Parser::parse_host_into(std::string_view buffer) {
  // Hosts of non-special schemes are parsed as opaque. The four Url fields are written together
  // and only after success, so the type matches the stored address.
  auto host = parse_host(buffer, !special_);
  if (!host) return failure(host.error());
  url_.host_type = host->type;
  url_.host = std::move(host->serialized);
  url_.ipv4 = host->ipv4;
  url_.ipv6 = host->ipv6;
  return true;
}

Result<Url, UrlError> Parser::run() {
  const std::size_t n = in_.size();
  url_.path.reserve(n);
  for (pointer_ = 0;; ++pointer_) {
    if (!step(at(pointer_))) return fail(err_);
    // The end is a step too: a state gets c == -1 to finish its part. If it steps back there,
    // pointer_ is n - 1 and the loop runs on, so the next state sees the end as well. RESTART is
    // the largest size_t and would pass for the end without its own test.
    if (pointer_ != RESTART && pointer_ >= n) break;
  }
  return std::move(url_);
}

inline bool Parser::step(int c) {
  switch (state_) {
    case State::SchemeStart: return scheme_start(c);
    case State::Scheme: return scheme(c);
    case State::NoScheme: return no_scheme(c);
    case State::SpecialRelativeOrAuthority: return special_relative_or_authority(c);
    case State::PathOrAuthority: return path_or_authority(c);
    case State::Relative: return relative(c);
    case State::RelativeSlash: return relative_slash(c);
    case State::SpecialAuthoritySlashes: return special_authority_slashes(c);
    case State::SpecialAuthorityIgnoreSlashes: return special_authority_ignore_slashes(c);
    case State::Authority: return authority(c);
    case State::Host: return host(c);
    case State::Port: return port(c);
    case State::File: return file(c);
    case State::FileSlash: return file_slash(c);
    case State::FileHost: return file_host(c);
    case State::PathStart: return path_start(c);
    case State::Path: return path(c);
    case State::OpaquePath: return opaque_path(c);
    case State::Query: return query(c);
    case State::Fragment: return fragment(c);
  }
  return true;
}

inline bool Parser::scheme_start(int c) {
  if (c != -1 && is_alpha(static_cast<unsigned char>(c))) {
    buffer_.push_back(lower(static_cast<char>(c)));
    state_ = State::Scheme;
  } else {
    reconsume(State::NoScheme);
  }
  return true;
}

inline bool Parser::scheme(int c) {
  if (c != -1 && (is_alpha(static_cast<unsigned char>(c)) || is_digit(static_cast<unsigned char>(c)) || c == '+' ||
                  c == '-' || c == '.')) {
    buffer_.push_back(lower(static_cast<char>(c)));
  } else if (c == ':') {
    set_scheme(buffer_);
    buffer_.clear();
    if (url_.scheme == "file") {
      state_ = State::File;
    } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
      state_ = State::SpecialRelativeOrAuthority;
    } else if (special_) {
      state_ = State::SpecialAuthoritySlashes;
    } else if (at(pointer_ + 1) == '/') {
      state_ = State::PathOrAuthority;
      ++pointer_;
    } else {
      url_.opaque_path = true;
      url_.path.clear();
      state_ = State::OpaquePath;
    }
  } else {
    // No scheme after all: for "a/b" the 'a' was collected before '/' ruled it out, so the buffer
    // is dropped and the input read again from its start.
    buffer_.clear();
    state_ = State::NoScheme;
    pointer_ = RESTART;
  }
  return true;
}

inline bool Parser::no_scheme(int c) {
  if (base_ == nullptr) return failure(UrlError::RelativeUrlWithoutBase);
  // An opaque path has no segments to resolve against, so only a fragment can be applied: "#x" on
  // "mailto:a" gives "mailto:a#x".
  if (base_->opaque_path && c != '#') return failure(UrlError::RelativeUrlWithCannotBeABaseBase);
  if (base_->opaque_path && c == '#') {
    set_scheme(base_->scheme);
    url_.opaque_path = true;
    url_.path = base_->path;
    url_.query = base_->query;
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else if (base_->scheme != "file") {
    reconsume(State::Relative);
  } else {
    reconsume(State::File);
  }
  return true;
}

inline bool Parser::special_relative_or_authority(int c) {
  if (c == '/' && at(pointer_ + 1) == '/') {
    state_ = State::SpecialAuthorityIgnoreSlashes;
    ++pointer_;
  } else {
    reconsume(State::Relative);
  }
  return true;
}

inline bool Parser::path_or_authority(int c) {
  if (c == '/') {
    state_ = State::Authority;
  } else {
    // The single '/' is already consumed, and path() writes its own before a segment, so
    // "foo:/bar" gets the path "/bar".
    reconsume(State::Path);
  }
  return true;
}

inline bool Parser::relative(int c) {
  set_scheme(base_->scheme);
  if (c == '/' || (special_ && c == '\\')) {
    state_ = State::RelativeSlash;
  } else {
    copy_authority_from_base();
    url_.path = base_->path;
    url_.query = base_->query;
    if (!open_query_or_fragment(c) && c != -1) {
      url_.query.reset();
      shorten_path(url_);
      reconsume(State::Path);
    }
  }
  return true;
}

inline bool Parser::relative_slash(int c) {
  if (special_ && (c == '/' || c == '\\')) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    state_ = State::Authority;
  } else {
    copy_authority_from_base();
    reconsume(State::Path);
  }
  return true;
}

inline bool Parser::special_authority_slashes(int c) {
  state_ = State::SpecialAuthorityIgnoreSlashes;
  if (c == '/' && at(pointer_ + 1) == '/') {
    ++pointer_;
  } else {
    --pointer_;
  }
  return true;
}

inline bool Parser::special_authority_ignore_slashes(int c) {
  if (c != '/' && c != '\\') {
    reconsume(State::Authority);
  }
  return true;
}

// Credentials can be told from a host only once '@' or the end of the authority turns up, so text
// is gathered first and then either stored or left for host() to read again.
inline bool Parser::authority(int c) {
  if (c == '@') {
    // An earlier '@' turns out to be part of the credentials: "a@b@h" yields the username "a%40b".
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char ch : buffer_) {
      if (ch == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_encoded(password_token_seen_ ? url_.password : url_.username, ch, USERINFO_SET);
    }
    buffer_.clear();
  } else if (ends_authority(c)) {
    if (at_sign_seen_ && buffer_.empty()) return failure(UrlError::EmptyHost);
    pointer_ -= buffer_.size() + 1;
    buffer_.clear();
    state_ = State::Host;
  } else {
    const std::size_t end = run_end([this](char d) { return d != '@' && !ends_authority(static_cast<unsigned char>(d)); });
    buffer_.append(in_.substr(pointer_, end - pointer_));
    pointer_ = end - 1;
  }
  return true;
}

inline bool Parser::host(int c) {
  if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return failure(UrlError::EmptyHost);
    if (!parse_host_into(buffer_)) return false;
    buffer_.clear();
    state_ = State::Port;
  } else if (ends_authority(c)) {
    --pointer_;
    if (special_ && buffer_.empty()) return failure(UrlError::EmptyHost);
    if (!parse_host_into(buffer_)) return false;
    buffer_.clear();
    state_ = State::PathStart;
  } else {
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    // The run stops at ':' and at brackets so that each of them gets its own step, with
    // inside_brackets_ up to date.
    const std::size_t end = run_end(
        [this](char d) { return d != ':' && d != '[' && d != ']' && !ends_authority(static_cast<unsigned char>(d)); });
    buffer_.append(in_.substr(pointer_, end - pointer_));
    pointer_ = end - 1;
  }
  return true;
}

inline bool Parser::port(int c) {
  if (c != -1 && is_digit(static_cast<unsigned char>(c))) {
    port_seen_ = true;
    // The cap of 1048576 stays above 65535, so an oversized port is still rejected, and 1048576 *
    // 10 + 9 fits in 32 bits, so a long run of digits cannot wrap round to a valid port.
    port_value_ = std::min<std::uint32_t>(port_value_ * 10 + static_cast<std::uint32_t>(c - '0'), 1u << 20);
  } else if (ends_authority(c)) {
    if (port_seen_) {
      if (port_value_ > 65535) return failure(UrlError::InvalidPort);
      const auto* info = special_info(url_.scheme);
      if (info != nullptr && info->port == static_cast<int>(port_value_)) {
        url_.port.reset();
      } else {
        url_.port = static_cast<std::uint16_t>(port_value_);
      }
    }
    reconsume(State::PathStart);
  } else {
    return failure(UrlError::InvalidPort);
  }
  return true;
}

inline bool Parser::file(int c) {
  set_scheme("file");
  url_.host_type = HostType::Empty;
  url_.host.clear();
  if (c == '/' || c == '\\') {
    state_ = State::FileSlash;
  } else if (base_ != nullptr && base_->scheme == "file") {
    copy_host_from_base();
    url_.path = base_->path;
    url_.query = base_->query;
    if (!open_query_or_fragment(c) && c != -1) {
      url_.query.reset();
      if (!starts_with_windows_drive_letter(from_pointer())) {
        shorten_path(url_);
      } else {
        url_.path.clear();
      }
      reconsume(State::Path);
    }
  } else {
    reconsume(State::Path);
  }
  return true;
}

inline bool Parser::file_slash(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::FileHost;
    return true;
  }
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
  reconsume(State::Path);
  return true;
}

inline bool Parser::file_host(int c) {
  if (c != -1 && c != '/' && c != '\\' && c != '?' && c != '#') {
    buffer_.push_back(static_cast<char>(c));
    return true;
  }
  --pointer_;
  if (is_windows_drive_letter(buffer_)) {
    // The "host" was a drive letter: it stays in the buffer and becomes the
    // first path segment.
    state_ = State::Path;
  } else if (buffer_.empty()) {
    url_.host_type = HostType::Empty;
    url_.host.clear();
    state_ = State::PathStart;
  } else {
    if (!parse_host_into(buffer_)) return false;
    if (url_.host_type == HostType::Domain && url_.host == "localhost") {
      url_.host_type = HostType::Empty;
      url_.host.clear();
    }
    buffer_.clear();
    state_ = State::PathStart;
  }
  return true;
}

inline bool Parser::path_start(int c) {
  if (special_) {
    state_ = State::Path;
    if (c != '/' && c != '\\') --pointer_;
  } else if (!open_query_or_fragment(c) && c != -1) {
    state_ = State::Path;
    if (c != '/') --pointer_;
  }
  return true;
}

// Gathers one encoded segment in buffer_, and at a separator or the end resolves it against
// url_.path. For "/a/../b", "a" makes "/a", ".." cuts it back to "", and "b" makes "/b".
inline bool Parser::path(int c) {
  const bool slash = c == '/' || (special_ && c == '\\');
  if (!slash && c != -1 && c != '?' && c != '#') {
    // The rest of the segment at once.
    const std::size_t end =
        run_end([this](char d) { return d != '/' && d != '?' && d != '#' && !(special_ && d == '\\'); });
    append_encoded(buffer_, in_.substr(pointer_, end - pointer_), PATH_SET);
    pointer_ = end - 1;
    return true;
  }
  if (is_double_dot(buffer_)) {
    shorten_path(url_);
    // A dot segment in last place leaves a trailing slash: "/a/b/.." becomes "/a/". Before a slash
    // nothing is added, since the next segment brings its own '/'.
    if (!slash) url_.path.push_back('/');
  } else if (is_single_dot(buffer_) && !slash) {
    url_.path.push_back('/');
  } else if (!is_single_dot(buffer_)) {
    if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
    // An empty buffer lands here too, so "/a//b" keeps both slashes and "/a/" its last one.
    url_.path.push_back('/');
    url_.path.append(buffer_);
  }
  buffer_.clear();
  open_query_or_fragment(c);
  return true;
}

inline bool Parser::opaque_path(int c) {
  if (!open_query_or_fragment(c) && c != -1) {
    const std::size_t end = run_end([](char d) { return d != '?' && d != '#'; });
    append_encoded(url_.path, in_.substr(pointer_, end - pointer_), C0_CONTROL_SET);
    pointer_ = end - 1;
  }
  return true;
}

inline bool Parser::query(int c) {
  if (c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else if (c != -1) {
    if (url_.query->capacity() == 0) url_.query->reserve(in_.size() - pointer_);
    const std::size_t end = run_end([](char d) { return d != '#'; });
    append_encoded(*url_.query, in_.substr(pointer_, end - pointer_), special_ ? SPECIAL_QUERY_SET : QUERY_SET);
    pointer_ = end - 1;
  }
  return true;
}

inline bool Parser::fragment(int c) {
  if (c != -1) {
    if (url_.fragment->capacity() == 0) url_.fragment->reserve(in_.size() - pointer_);
    // Nothing ends a fragment but the end of input, so a further '#' is taken as part of it.
    append_encoded(*url_.fragment, in_.substr(pointer_), FRAGMENT_SET);
    pointer_ = in_.size() - 1;
  }
  return true;
}

}  // namespace

Result<Url, UrlError> parse(std::string_view input, const Url* base) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) return fail(UrlError::Overflow);
  // Has to live until the Parser is done, as `prepared` may be a view into it.
  std::string storage;
  const std::string_view prepared = preprocess(input, storage);
  return Parser(prepared, base).run();
}

Result<Url, UrlError> parse(std::string_view input, std::string_view base) {
  // nullptr selects the overload taking a pointer, so the base itself has to be absolute.
  auto b = parse(base, nullptr);
  if (!b) return fail(b.error());
  return parse(input, &*b);
}

}  // namespace vx::url
