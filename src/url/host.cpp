/*
 * Turns the host text of a URL into a Host holding its kind, its numeric address if it has one,
 * and its normal text form. parse_host chooses the route: brackets lead to parse_ipv6, opaque
 * hosts are checked and escaped, and the rest is percent-decoded and passed to domain_to_ascii
 * before ends_in_number decides whether it must be an IPv4 address. Addresses are written again
 * from their numbers, so different spellings of one address give the same text. The ICU handle is
 * the only state kept between calls.
 */
#include <unicode/uidna.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "url/code_points.hpp"
#include "url/url.hpp"

// Host parsing: bracketed IPv6, opaque hosts of the non-special URLs, and
// domains (to ASCII through UTS #46), which become IPv4 addresses when they
// end in a number.

namespace vx::url {

using namespace detail;

namespace {

// '%' is absent here, so an opaque host may keep its escapes; is_forbidden_domain adds it, because
// a domain has already been decoded by then.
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
// IPv4

// Parses one part of an IPv4 host. Returns false on failure; values beyond
// 32 bits saturate (they fail the range checks that follow).
bool parse_ipv4_number(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  unsigned radix = 10;
  // The prefix picks the base: "0x10" is 16, "010" is 8, and "08" fails on its digit. "0x" with
  // nothing after it leaves no digits to read and counts as 0.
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
    // Growth stops at 2^40, so v stays below 2^44 and cannot wrap round to a small, valid-looking
    // number. Later digits are still checked.
    if (v < (std::uint64_t{1} << 40)) v = v * radix + d;
  }
  out = v;
  return true;
}

bool ends_in_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  const auto dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  // Only one final dot was removed, so "a.." still has an empty last label and is not a number.
  if (last.empty()) return false;
  // Digits alone are enough, even where parse_ipv4_number would refuse them: "1.08" is treated as
  // an IPv4 address and then fails, instead of passing as a domain.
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
    // Tested before the store, so a fifth part fails without writing past the array.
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
  // The last part fills the bytes the others leave. "127.1" has two parts, so the last must be
  // below 2^24, and the result is 127 * 2^24 + 1, that is 127.0.0.1. A single part may use the
  // full 32 bits.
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
  // Index of the first piece after "::", or -1 while none has been seen.
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = s.size();
  // Gives -1 past the end, so the look-ahead below needs no bounds checks of its own; the cast
  // keeps high bytes from turning negative.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(s[i]) : -1; };

  if (at(p) == ':') {
    // A leading colon is valid only as the first half of "::".
    if (at(p + 1) != ':') return false;
    p += 2;
    ++piece;
    compress = static_cast<int>(piece);
  }
  while (at(p) != -1) {
    // Text left after eight pieces is an error, and this test also keeps address[piece] in range.
    if (piece == 8) return false;
    if (at(p) == ':') {
      // A second "::" would leave the number of zeros in each gap undecided.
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
      // The digits just read as hexadecimal are really the first decimal number of an embedded
      // IPv4 address, so they are read again.
      p -= static_cast<std::size_t>(length);
      // The IPv4 tail takes two pieces, so it can start at piece 6 at the latest.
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
            // A leading zero is refused here, unlike in parse_ipv4, where it means octal.
            return false;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return false;
          ++p;
        }
        // Two numbers share a piece, high byte first: 192 then 168 gives 0xC0A8. The piece
        // therefore advances after the second and fourth numbers.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return false;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the end, as in "1:", has no piece after it. In "1::" the next character
      // is the second colon, which the top of the loop handles.
      if (at(p) == -1) return false;
    } else if (at(p) != -1) {
      return false;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap. For
    // "1::2", compress is 2 and piece is 3, so one swap takes the 2 from index 2 to index 7.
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
  // Opened once, on first use, and kept for the life of the process. A failed open is kept too, so
  // later calls of run_uts46 go on returning IdnaError.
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
    // Looks for "xn--" in either case at the start of a label only; the size test keeps the reads
    // up to i + 3 inside the text.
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
  // Keeps both the length and the doubled buffer size below within ICU's 32-bit lengths.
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
      // On overflow ICU reports the length it needs, so the second attempt gets a buffer of that
      // size plus one.
      out.assign(static_cast<std::size_t>(len) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return fail(UrlError::IdnaError);
    // ICU reports faults of the name itself in info.errors, not in status, so both must be
    // checked.
    if ((info.errors & ~IGNORED_IDNA_ERRORS) != 0) return fail(UrlError::IdnaError);
    out.resize(static_cast<std::size_t>(len));
    return out;
  }
  return fail(UrlError::IdnaError);
}
}  // namespace

// ---------------------------------------------------------------------------
// Text forms of the addresses, percent-decoding, domain to ASCII, hosts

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
    // Starting best at 1 leaves a lone zero piece written out, and the strict comparison keeps the
    // earlier of two equal runs.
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
      // The piece before has already written its colon, so one more completes "::"; at index 0
      // there is none, and both are written. Pieces 1, six zeros and 2 give "1:", ":" and "2".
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
    // A '%' without two hex digits after it is copied as it stands. Decoded bytes are not looked
    // at again, so "%2541" becomes "%41", not "A".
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
  // The UTS #46 mapping can remove characters, so even a non-empty input can end up empty.
  if (result.empty()) return fail(UrlError::IdnaError);
  for (char ch : result) {
    // Checked on the result, because decoding and mapping can produce forbidden characters:
    // "a%2Fb" arrives here as "a/b" and is refused.
    if (is_forbidden_domain(static_cast<unsigned char>(ch))) return fail(UrlError::InvalidDomainCharacter);
  }
  return result;
}

Result<Host, UrlError> parse_host(std::string_view input, bool is_opaque) {
  Host host;
  // Tested before is_opaque, so special and non-special URLs read bracketed addresses alike.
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
    // Escapes control characters and bytes beyond ASCII; letter case and existing escapes stay as
    // they were.
    append_encoded(host.serialized, input, C0_CONTROL_SET);
    return host;
  }
  if (input.empty()) return fail(UrlError::EmptyHost);
  auto ascii = input.find('%') == std::string_view::npos ? domain_to_ascii(input)
                                                          : domain_to_ascii(percent_decode(input));
  if (!ascii) return fail(ascii.error());
  // Tested on the mapped name, so digits that only become ASCII through the mapping count as well.
  // "0x7f.1" ends in a number and becomes 127.0.0.1.
  if (ends_in_number(*ascii)) {
    // There is no falling back to a domain: a name that ends in a number but is not a valid
    // address is an error.
    if (!parse_ipv4(*ascii, host.ipv4)) return fail(UrlError::InvalidIpv4Address);
    host.type = HostType::Ipv4;
    host.serialized = serialize_ipv4(host.ipv4);
    return host;
  }
  host.type = HostType::Domain;
  host.serialized = std::move(*ascii);
  return host;
}
}  // namespace vx::url
