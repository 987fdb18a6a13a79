// Differential test: a corpus of generated and hostile inputs is parsed by
// this module and by Node's built-in WHATWG `URL`, and every getter is
// compared. Skipped when `node` is not installed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/uidna.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "url/url.hpp"
#include "records/text.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// One parser call to compare. A base without a value means the input is parsed on its own, and it
// goes to Node as JSON null.
struct Case {
  std::string input;
  std::optional<std::string> base;
};

// The empty entry yields inputs with no scheme, which parse only against a base. Mixed case, a
// leading digit and an embedded tab or space probe how far the scheme scan gets.
const std::vector<std::string> SCHEMES = {
    "",     "http:",  "https:", "HTTP:",    "hTtPs:", "ws:",   "wss:",       "ftp:",  "file:", "FILE:",
    "foo:", "data:",  "blob:",  "mailto:",  "sc:",    "a+b-c.d:", "1http:", "ht tp:", "ht\ttp:", "javascript:",
    "non-spec:", "urn:",
};
const std::vector<std::string> SLASHES = {"", "/", "//", "///", "\\", "\\\\", "/\\", "\\/", "////", "//\\/"};
// The repeated empty strings are weights: pick() draws uniformly, so 3 draws in 17 leave the user
// info out. The same trick is used in the lists below.
const std::vector<std::string> USERINFO = {
    "", "", "", "user@", "user:pass@", ":@", "@", "u:p:q@", "a@b@", "%40@", "\xC3\xBC:\xC3\x9F@", "user:@",
    ":pass@", "us er@", "u%zz@", "u\"<>`{}|^@", "a;b=c:d/e@",
};
// Some literals are split, as in "\xC3\xBC" "cher.de", because a hex escape takes in all the hex
// digits that follow it: joined, the "c" would become part of the escape. Keep the split when
// adding names.
const std::vector<std::string> HOSTS = {
    "example.com", "EXAMPLE.COM", "a.b.c", "localhost", "LOCALHOST.", "xn--nxasmq6b.com", "xn--a.com", "xn--",
    "XN--ZCA.com", "b\xC3\xBC" "cher.de", "B\xC3\x9C" "CHER.DE", "\xEF\xBC\xA7\xEF\xBC\xAF.com",
    "\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB5\x8B\xE8\xAF\x95", "fa\xC3\x9F.de", "a\xE2\x80\x8D" "b",
    "\xD9\xA1\xD9\xA2\xD9\xA3", "127.0.0.1", "127.1", "0x7f.1", "0177.0.0.1", "2130706433", "0x7f000001",
    "4294967295", "4294967296", "256.0.0.1", "1.2.3.4.", "1.2.3.4..", "1.2.3.4.5", "0x", "0x.0x", "09.1",
    "1.0x", "0X1.0x2.03", "%31%32%37.0.0.1", "[::1]", "[::]", "[1:2:3:4:5:6:7:8]", "[::ffff:127.0.0.1]",
    "[::ffff:1.2.3]", "[1::2::3]", "[fe80::1%25eth0]", "[0:0:0:0:0:0:13.1.68.3]", "[::127.0.0.1]", "[:]",
    "[", "]", "[::1", "[1:0::]", "[0:1:0:1:0:1:0:1]", "[1:0:0:2::3:0]", "[FFFF::abcd]", "a..b", ".", "..",
    "", "a b", "a%20b", "a%00b", "a<b", "a^b", "a|b", "%", "%41", "%zz", "a%2", "xn--zca.com", "ex%E4mple",
    "ex%C3%A4mple", "\xC2\xAD", "a.b\xE3\x80\x82" "c", "\xEF\xBF\xBD", "-a-.com", "ab--c.com", "a_b", "a*b",
    "a'b", "a~b", "a!b", "a$b&c", "a{b}", "a\x7f" "b", "xn--ls8h.la", "\xF0\x9F\x92\xA9.la",
    "\xD7\x90\xD7\x91.com", "a.\xD7\x90" "1.com", "0..0x300", "1.2.3.09", "0xffffffff", "0x100000000",
    "999999999999999999999", "\xEF\xBC\x90\xEF\xBD\x98\xEF\xBC\x91.1", "a.1", "1.a", "foo.09", "foo.0x4",
    "www.\xC3\xA9xample.fr", "xn--e-oaa.com",
};
// The numbers sit on both sides of the limit (65535 and 65536), equal the default port of some
// schemes, or carry leading zeros that leave the value as it is.
const std::vector<std::string> PORTS = {
    "", "", "", ":", ":80", ":443", ":8080", ":0", ":65535", ":65536", ":00080", ":-1", ":8a", ":21",
    ":99999999999999999999", ": 80", ":0000000000000000000000443",
};
const std::vector<std::string> SEGMENTS = {
    "a",   ".",   "..",   "%2e",   "%2E%2e", ".%2e", "%2e.", "C:", "c|", "a b",  "\xC3\xBC", "%",  "%zz", "a?b",
    "a#b", "{}",  "^",    "`",     "'",      "\\",   "x\\y", "",   "\t", "\n",   "<>\"",     "%41", "|",   "C|",
    "d:",  "...", "%2f",  "a\x01", ";p=1",   "@",    ":",    "~",  "[]", "\xE2\x80\x8B",
};
const std::vector<std::string> QUERIES = {
    "", "", "?", "?a=b", "?a b", "?'\"<>", "?\xC3\xBC", "?#", "?%zz", "?a`{}", "?a=b&c=d", "??", "?\x01\x7f",
};
// The entry with a NUL needs its explicit length of 3 ('#', NUL, 'x'); built from the bare
// literal, the string would end after '#'.
const std::vector<std::string> FRAGMENTS = {
    "", "", "#", "#f", "#a b", "#`<>\"", "#\xC3\xBC", "##", std::string("#\0x", 3), "#%zz", "#{}|",
};
// url() puts one of these at both ends of the input, where the URL Standard strips C0 controls and
// spaces but not U+00A0.
const std::vector<std::string> JUNK = {"", "", "", " ", std::string(1, '\0'), "\t", "\x1f", "\xC2\xA0", "\r\n", "\x0c"};
// The bases cover special schemes, file URLs with and without a drive letter or host, and opaque
// paths such as "about:blank", against which few references resolve.
const std::vector<std::string> BASES = {
    "http://example.org/foo/bar?q#f", "https://u:p@h:8080/a/b/c", "file:///C:/dir/file", "file://host/share/x",
    "foo://host/path/x", "foo:/p/q", "data:text/plain,hi", "about:blank", "sc://\xC3\xB1/x", "http://[::1]/",
    "https://example.com", "file:///", "non-spec:/.//p", "ws://h/a/", "ftp://h/",
};

// Source of all the random input. Every draw advances the one engine, so adding or removing a draw
// anywhere changes all the cases generated after it.
class Gen {
 public:
  explicit Gen(std::uint32_t seed) : rng_(seed) {}
  // Uniform over 0 to n - 1. n must not be 0, since n - 1 would wrap round to the largest value
  // and the result would index out of range.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  // The list must not be empty, as below() needs a size of at least 1. The reference points into
  // the list itself.
  const std::string& pick(const std::vector<std::string>& v) { return v[below(v.size())]; }

  // Joins the parts in URL order without checking that they fit together, so many results are
  // meant to be refused. A third are then edited by mutate().
  std::string url() {
    std::string s = pick(JUNK) + pick(SCHEMES) + pick(SLASHES) + pick(USERINFO) +
                    (below(3) == 0 ? random_host() : pick(HOSTS)) + pick(PORTS);
    const std::size_t segs = below(5);
    // About one separator in six is a backslash, which the Standard reads as a slash in special
    // URLs but not in others.
    for (std::size_t i = 0; i < segs; ++i) s += (below(6) == 0 ? "\\" : "/") + pick(SEGMENTS);
    s += pick(QUERIES) + pick(FRAGMENTS) + pick(JUNK);
    if (below(3) == 0) mutate(s);
    return s;
  }

  // A host built at random: numeric IPv4 forms, IPv6 literals, or labels
  // mixing ASCII with code points that IDNA maps, refuses or checks.
  std::string random_host() {
    switch (below(3)) {
      case 0: {
        std::string h;
        // One to five parts: the IPv4 parser takes at most four, so the fifth tests the refusal.
        const std::size_t parts = 1 + below(5);
        for (std::size_t i = 0; i < parts; ++i) {
          if (i) h += '.';
          // A quarter of the values are large, up to 3 * 2147483647 = 6442450941, which is past
          // the 32-bit limit of 4294967295. The rest run from 0 to 299 and so fall on both sides
          // of 255.
          const std::uint64_t v = below(4) == 0 ? below(1u << 31) * 3 : below(300);
          char buf[32];
          switch (below(4)) {
            case 0: std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v)); break;
            case 1: std::snprintf(buf, sizeof buf, "0%llo", static_cast<unsigned long long>(v)); break;
            case 2: std::snprintf(buf, sizeof buf, "0X%llX", static_cast<unsigned long long>(v)); break;
            default: std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v));
          }
          h += buf;
        }
        if (below(5) == 0) h += '.';
        return h;
      }
      case 1: {
        std::string h = "[";
        // Up to nine pieces, one more than an IPv6 address can hold.
        const std::size_t pieces = 1 + below(9);
        // A gap equal to pieces or pieces + 1 is never reached by i, so no "::" is written. With 3
        // pieces, gap runs from 0 to 4: 0 puts "::" in front, 1 and 2 put it between pieces, 3 and
        // 4 leave it out.
        const std::size_t gap = below(pieces + 2);
        for (std::size_t i = 0; i < pieces; ++i) {
          if (i == gap) h += "::";
          else if (i) h += ':';
          char buf[8];
          // Zero is drawn far more often than chance would give, so that runs of zeros arise and
          // the choice of the run to compress is tested. The largest value, 0xffff, takes 4 digits
          // and fits the buffer.
          std::snprintf(buf, sizeof buf, below(2) ? "%x" : "%X", static_cast<unsigned>(below(4) == 0 ? 0 : below(0x10000)));
          h += buf;
        }
        // A dotted IPv4 tail; its first two numbers can exceed 255, which makes the address
        // invalid.
        if (below(4) == 0) h += ":" + std::to_string(below(300)) + "." + std::to_string(below(300)) + ".1.2";
        if (below(8) == 0) h += "%25x";
        // One literal in ten is left without its closing bracket.
        return h + (below(10) == 0 ? "" : "]");
      }
      default: {
        static const std::vector<char32_t> CODE_POINTS = {
            0xDF,   0x3C2,  0xE9,   0x301,  0x200C, 0x200D, 0xAD,   0x3002, 0xFF0E, 0xFF61, 0xFF21, 0xFF41,
            0x5D0,  0x5D1,  0x627,  0x661,  0x6F1,  0x1F4A9, 0x4F8B, 0xFDD0, 0xFFFD, 0x2488, 0x2160, 0x130,
            0x212A, 0x10400, 0x94C, 0x93F,  0x30FB, 0xE0041, 0xFE00, 0x2F8,  0x1E9E, 0x3A3,  0x2D,  0x5F,
        };
        std::string h;
        const std::size_t len = 1 + below(8);
        for (std::size_t i = 0; i < len; ++i) {
          // A quarter of the draws add a code point from the table. A dot is added only after the
          // first position; at position 0 that draw falls through to an ASCII character. Two dots
          // in a row can still occur.
          const std::size_t k = below(4);
          if (k == 0) vx::text::append_utf8(h, CODE_POINTS[below(CODE_POINTS.size())]);
          else if (k == 1 && i) h += '.';
          else h += static_cast<char>("abcXYZ019-"[below(10)]);
        }
        // Marks the first label as already encoded, though what follows is random and may be no
        // valid Punycode, or not even ASCII.
        if (below(6) == 0) h = "xn--" + h;
        return h;
      }
    }
  }

  // Inserts, deletes or duplicates ASCII bytes, keeping the text valid UTF-8.
  void mutate(std::string& s) {
    // Keep this list ASCII: one byte is drawn and inserted at a time, so part of a longer
    // character would break the UTF-8.
    static const std::string ALPHABET = "/\\:@?#[]%.0x1aA-_ \t|^<>";
    const std::size_t edits = 1 + below(3);
    for (std::size_t e = 0; e < edits; ++e) {
      // The position may be the end of the string, which allows appending. The loop below moves it
      // off continuation bytes: in "\xC3\xBC", position 1 becomes 2.
      std::size_t at = s.empty() ? 0 : below(s.size() + 1);
      while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
      switch (below(3)) {
        case 0:
          s.insert(at, 1, ALPHABET[below(ALPHABET.size())]);
          break;
        case 1:
          // Erases ASCII bytes alone. Removing a lead byte would strand its continuation bytes, so
          // at such a position, or at the end, the edit does nothing.
          if (at < s.size() && static_cast<unsigned char>(s[at]) < 0x80) s.erase(at, 1);
          break;
        default:
          if (at < s.size()) {
            std::size_t end = at + 1;
            while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
            // Takes the whole character at this position plus 0 to 5 bytes, capped at the end of
            // the string. The extra bytes may stop inside another character, so cut then moves on
            // to the next boundary.
            const std::size_t len = std::min<std::size_t>(end - at + below(6), s.size() - at);
            std::size_t cut = at + len;
            while (cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) ++cut;
            s.insert(at, s.substr(at, cut - at));
          }
      }
    }
  }

 private:
  std::mt19937 rng_;
};

// Fixed cases: long runs that expose quadratic work, deep recursion or number overflow, then short
// blob URLs and relative references whose results depend on the kind of base.
std::vector<Case> hostile_cases() {
  std::vector<Case> v;
  auto add = [&](std::string in, std::optional<std::string> base = std::nullopt) {
    v.push_back({std::move(in), std::move(base)});
  };
  add("http://example.com/" + std::string(100000, 'a'));
  add("http://example.com/" + std::string(20000, '%'));
  std::string dots = "http://example.com";
  // With no segment left to remove, ".." must stop at the root however often it comes.
  for (int i = 0; i < 5000; ++i) dots += "/..";
  add(dots);
  std::string dotseg = "http://h";
  for (int i = 0; i < 3000; ++i) dotseg += "/%2e%2E/x";
  add(dotseg);
  add("http://" + std::string(5000, '@') + "h/");
  add("http://" + std::string(3000, 'a') + ".com/");
  // Both labels are longer than the 63 bytes DNS allows, a limit the URL Standard does not apply
  // when it parses a host.
  add("http://" + std::string(70, 'a') + "." + std::string(300, 'b') + "/");
  add("http://" + std::string(1000, '.') + "/");
  // The value is still 80, the default for http, whereas the thousand nines on the next line
  // exceed 65535 and would overflow an integer that kept accumulating digits.
  add("http://h:" + std::string(1000, '0') + "80/");
  add("http://h:" + std::string(1000, '9') + "/");
  // The zeros do not change the first part, 0x7f = 127. The last part fills the remaining three
  // bytes, so by the Standard this is 127.0.0.1.
  add("http://0x" + std::string(1000, '0') + "7f.1/");
  add("http://" + std::string(1000, '0') + "1/");
  add("http://[" + std::string(500, ':') + "]/");
  add("http://[" + std::string(600, '1') + "::]/");
  add("http://1.1.1.1" + std::string(100, '.') + "/");
  add("http://example.com/?" + std::string(20000, '\''));
  add("http://example.com/#" + std::string(20000, '`'));
  add(std::string(10000, ' ') + "http://a/" + std::string(10000, '\t'));
  add(std::string(5000, '/'), "http://example.org/x");
  add(std::string(5000, '\\'), "http://example.org/x");
  add("file:" + std::string(3000, '/') + "C|/x");
  std::string punys = "http://";
  for (int i = 0; i < 200; ++i) punys += "xn--bcher-kva.";
  add(punys + "de/");
  std::string unicode = "http://";
  for (int i = 0; i < 500; ++i) unicode += "\xC3\xA9";
  add(unicode + "/");
  add("http://xn--" + std::string(2000, 'a') + "/");
  add("http://xn--" + std::string(3, '9') + "zzzzzzzzzz/");
  add("javascript:" + std::string(10000, ' ') + "x");
  add("a:" + std::string(5000, ' ') + "?");
  add("sc://" + std::string(1000, '%') + "/");
  add("http://" + std::string(300, '[') + "/");
  add("blob:https://example.com:8443/uuid");
  add("blob:foo://x/y");
  add("blob:file:///x");
  add("blob:");
  // The base has an opaque path, against which the Standard resolves just references that begin
  // with "#": this one is refused and the next accepted.
  add("?x", "data:text/plain,y");
  add("#x", "data:text/plain,y");
  add("", "http://example.org/a?b#c");
  add("  ", "http://example.org/a?b#c");
  add(".", "http://example.org/a/b");
  add("..", "http://example.org/a/b");
  add("/..//x", "http://example.org/a/b");
  add("//", "file:///C:/dir");
  add("/", "file:///C:/dir");
  add("x", "file:///C:");
  // "C|" is a drive letter in the Standard, written back as "C:".
  add("C|", "file://host/dir/file");
  add("..", "file:///C:/");
  add("\\\\server\\share\\f", "file:///C:/x");
  return v;
}

std::vector<Case> build_corpus() {
  std::vector<Case> corpus = hostile_cases();
  // The fixed seed makes a failing input come back on the next run with the same build. The
  // mapping done by uniform_int_distribution is up to the standard library, so another library may
  // give another corpus.
  Gen g(20261217);
  for (int i = 0; i < 30000; ++i) {
    Case c;
    c.input = g.url();
    if (g.below(2) == 0) c.base = g.pick(BASES);
    corpus.push_back(std::move(c));
  }
  // Relative references against every base.
  for (int i = 0; i < 8000; ++i) {
    // With no leading slash, a segment such as "d:" may be read as a scheme, so not all of these
    // end up relative.
    std::string rel = g.pick(SLASHES) + g.pick(SEGMENTS);
    const std::size_t segs = g.below(4);
    for (std::size_t k = 0; k < segs; ++k) rel += (g.below(5) == 0 ? "\\" : "/") + g.pick(SEGMENTS);
    rel += g.pick(QUERIES) + g.pick(FRAGMENTS);
    if (g.below(4) == 0) g.mutate(rel);
    corpus.push_back({rel, g.pick(BASES)});
  }
  return corpus;
}

// Either getters holds an object and error is empty, or getters is null and error says why.
// known_node_defect() relies on this.
struct Answer {
  json getters;  // null on failure
  std::optional<vx::UrlError> error;
};

// The object is compared whole with Node's, so its keys and value types must match what the oracle
// script writes; a key present on one side alone would make every accepted URL differ.
Answer our_answer(const Case& c) {
  auto r = c.base ? vx::url::parse(c.input, std::string_view(*c.base)) : vx::url::parse(c.input);
  if (!r) return {nullptr, r.error()};
  const auto& u = *r;
  return {json{{"href", u.href()},         {"origin", u.origin()},    {"protocol", u.protocol()},
               {"username", u.username},   {"password", u.password},  {"host", u.host_and_port()},
               {"hostname", u.hostname()}, {"port", u.port_string()}, {"pathname", u.pathname()},
               {"search", u.search()},     {"hash", u.hash()}},
          std::nullopt};
}

// UTS #46 to ASCII as the URL Standard asks for it, but without the Bidi rule.
std::optional<std::string> to_ascii_without_bidi(const std::string& domain) {
  // The status covers failures of the ICU call itself; faults in the name are reported apart, in
  // info.errors. Both are checked at the end.
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_CONTEXTJ, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // If the result did not fit, ICU would report a buffer overflow in status and the name would
  // count as refused.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                             static_cast<int32_t>(out.size()), &info, &status);
  uidna_close(idna);
  // These errors concern lengths and hyphens, which the URL Standard does not check when it parses
  // a host. Any other bit refuses the name.
  constexpr std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// Where Node's URL (ada) is known to depart from the URL Standard.
enum class NodeDefect {
  // No known pattern fits; the test keeps the case as unexplained.
  None,
  OpaqueBaseWithHash,
  PartialBidiRule,
  InvalidAceLabel,
  EmptyNonSpecialPath,
  DotSegmentKept,
  FalseDriveLetter,
};

// Lower-casing first lets "%2E%2e" match as "..".
bool is_dot_segment(std::string_view seg) {
  const std::string l = vx::text::ascii_lower(seg);
  return l == "." || l == "%2e" || l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Whether the two answers differ in the path alone.
bool differ_in_path_only(const json& ours, const json& node) {
  // href is left out because it contains the path. The other getters must all be equal.
  for (const auto& [key, value] : ours.items()) {
    if (key != "href" && key != "pathname" && node.at(key) != value) return false;
  }
  return true;
}

// Whether the input holds a "." or ".." segment (percent-encoded dots too).
bool has_dot_segment(const std::string& raw) {
  std::string segment;
  // The added "/" closes the last segment, so that one at the end of the input is tested too.
  for (char ch : raw + "/") {
    // The URL parser drops tabs and newlines anywhere in the input, so ".\t." has to count as
    // "..".
    if (ch == '\t' || ch == '\n' || ch == '\r') continue;
    // This is a loose test: it splits on backslashes for any scheme and also looks past "?", so
    // "?a/../b" counts. The callers therefore ask for more evidence from the two answers.
    if (ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
      while (!segment.empty() && static_cast<unsigned char>(segment.back()) <= 0x20) segment.pop_back();
      if (is_dot_segment(segment)) return true;
      segment.clear();
    } else {
      segment += ch;
    }
  }
  return false;
}

// Call this only for answers that differ. It takes the cases by who accepted the input: first
// both, then ours alone, which gives None, and last Node alone, where our error code selects the
// check.
NodeDefect known_node_defect(const Case& c, const Answer& ours, const json& node) {
  if (!ours.error && !node.is_null()) {
    // After ".." removes the last segment of a non-special URL, the Standard
    // leaves the path "/"; ada leaves it empty. Everything else must agree.
    const json& o = ours.getters;
    // The protocol getter ends in ":", which is cut off before the scheme is looked up.
    if (!vx::url::is_special_scheme(o.at("protocol").get<std::string>().substr(
            0, o.at("protocol").get<std::string>().size() - 1)) &&
        o.at("pathname") == "/" && node.at("pathname") == "" && has_dot_segment(c.input)) {
      // Repairs a copy of Node's answer by putting the "/" back into pathname and href. Equality
      // with our whole answer then proves that nothing else differs.
      json patched = node;
      patched["pathname"] = "/";
      std::string href = node.at("href").get<std::string>();
      const std::size_t tail = node.at("search").get<std::string>().size() + node.at("hash").get<std::string>().size() +
                               (node.at("hash") == "" && href.back() == '#' ? 1 : 0) +
                               (node.at("search") == "" && href.find('?') != std::string::npos &&
                                        href.find('?') < href.size() - node.at("hash").get<std::string>().size()
                                    ? 1
                                    : 0);
      href.insert(href.size() - std::min(tail, href.size()), "/");
      patched["href"] = href;
      if (patched == o) return NodeDefect::EmptyNonSpecialPath;
    }
    if (differ_in_path_only(o, node) && has_dot_segment(c.input)) {
      const std::string path = node.at("pathname").get<std::string>();
      // A parsed path never keeps a "." or ".." segment; ada keeps some (as
      // in "/a/.b/../x" or "/.y/./"). Nor is a segment such as "a:b" a drive
      // letter that ".." must spare, as ada takes it to be.
      std::size_t start = 0;
      // Runs one step past the end so that the last segment is tested as well. In "/a/./b" the
      // slash at index 4 closes the segment that starts at 3, which is ".".
      for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
          if (i > start && is_dot_segment(std::string_view(path).substr(start, i - start))) {
            return NodeDefect::DotSegmentKept;
          }
          start = i + 1;
        }
      }
      // Looks at the first segment: a letter, then ":" or "|", then something other than "/", as
      // in "/a:b/x". A real drive letter such as "/C:/x" does not match. The size test must come
      // before path[3] is read.
      if (o.at("protocol") == "file:" && path.size() > 3 && vx::text::ascii_lower(path.substr(1, 1)) >= "a" &&
          vx::text::ascii_lower(path.substr(1, 1)) <= "z" && (path[2] == ':' || path[2] == '|') && path[3] != '/') {
        return NodeDefect::FalseDriveLetter;
      }
    }
    return NodeDefect::None;
  }
  // Here Node refused what we accepted. The test looks at those cases again with its probes.
  if (!ours.error || node.is_null()) return NodeDefect::None;
  // A reference that does not begin with "#" cannot be resolved against a
  // base with an opaque path; ada accepts it whenever it holds a "#" anywhere.
  if (*ours.error == vx::UrlError::RelativeUrlWithCannotBeABaseBase &&
      c.input.find('#') != std::string::npos) {
    return NodeDefect::OpaqueBaseWithHash;
  }
  // ada applies only part of the Bidi rule of RFC 5893 (CheckBidi=true):
  // labels such as "\u0661" (AN first) or "a\u05D0" (R in an LTR label) pass
  // there. It counts as that defect only when ICU, run without the Bidi
  // rule, gives exactly the host Node gives.
  if (*ours.error == vx::UrlError::IdnaError) {
    const std::string hostname = node.at("hostname").get<std::string>();
    const std::string& in = c.input;
    // The error does not say which part of the input was the host, so substrings are tried until
    // one maps to Node's host. The limit of 200 bytes bounds the work on long inputs.
    for (std::size_t i = 0; i < in.size(); ++i) {
      for (std::size_t j = i + 1; j <= in.size() && j - i <= 200; ++j) {
        const std::string candidate = vx::url::percent_decode(in.substr(i, j - i));
        // A longer substring from the same start would still contain this delimiter, so the search
        // moves on to the next start.
        if (candidate.find_first_of("/\\@:?#[] ") != std::string::npos) break;
        if (std::all_of(candidate.begin(), candidate.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
          continue;
        }
        const auto plain = to_ascii_without_bidi(candidate);
        // The full check must refuse the name that the relaxed one maps to Node's host; otherwise
        // the Bidi rule would not be what separates the two answers.
        if (plain && *plain == hostname && !vx::url::domain_to_ascii(candidate)) return NodeDefect::PartialBidiRule;
      }
    }
  }
  // ada lets through A-labels that UTS #46 refuses: "xn---ls8h" (RFC 3492
  // consumes a delimiter only after a basic code point), "xn--b9-" (decodes
  // to ASCII only). The host Node gives must then fail on its own here.
  if (*ours.error == vx::UrlError::IdnaError) {
    const std::string hostname = node.at("hostname").get<std::string>();
    std::size_t start = 0;
    // A missing dot is clamped to the end, so the last label is tested and start then passes the
    // size, which ends the loop. For "a.xn--x" start goes 0, 2, 8.
    while (start <= hostname.size()) {
      const std::size_t dot = std::min(hostname.find('.', start), hostname.size());
      const std::string label = hostname.substr(start, dot - start);
      if (vx::text::starts_with_ascii_ci(label, "xn--") && !vx::url::domain_to_ascii(label)) {
        return NodeDefect::InvalidAceLabel;
      }
      start = dot + 1;
    }
  }
  return NodeDefect::None;
}

// For failure messages, as some inputs are 100000 bytes long.
std::string shorten(const std::string& s) { return s.size() > 160 ? s.substr(0, 160) + "..." : s; }

// Runs the oracle script over [input, base] pairs; null answers are failures.
json run_node(const fs::path& dir, const std::string& tag, const json& cases) {
  // The tag keeps the files of the two runs apart within one directory.
  const fs::path cases_file = dir / (tag + "_cases.json");
  const fs::path answers_file = dir / (tag + "_answers.json");
  {
    // The inner block closes the file, and so flushes it, before Node is started to read it.
    std::ofstream out(cases_file, std::ios::binary);
    // dump() throws on text that is not valid UTF-8, which is why the generator and mutate() must
    // keep it valid.
    out << cases.dump();
  }
  const std::string script = std::string(VX_SOURCE_DIR) + "/tests/url/node_url_oracle.js";
  const std::string cmd = "node '" + script + "' '" + cases_file.string() + "' '" + answers_file.string() + "'";
  // A failed run gives JSON null, and unparsable output below gives a discarded value instead of
  // an exception. Neither is an array, so the caller's is_array() check catches both.
  if (std::system(cmd.c_str()) != 0) return nullptr;
  std::ifstream in(answers_file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return json::parse(ss.str(), nullptr, false);
}

// Looks at the start of the name and after each dot, so "axn--b" does not count.
bool has_ace_label(const std::string& hostname) {
  return vx::text::starts_with_ascii_ci(hostname, "xn--") || hostname.find(".xn--") != std::string::npos;
}

TEST(UrlNodeDiff, AgreesWithNodeUrl) {
  if (std::system("command -v node >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "node is not installed: the differential test against Node's URL is skipped";
  }
  // Must stay in scope for both runs of Node, as dir names its directory.
  const vx::test::TempDir temp("vx-url-diff");
  const fs::path dir = temp.path();

  const std::vector<Case> corpus = build_corpus();
  json cases = json::array();
  for (const auto& c : corpus) cases.push_back(json::array({c.input, c.base ? json(*c.base) : json(nullptr)}));
  const json answers = run_node(dir, "corpus", cases);
  ASSERT_TRUE(answers.is_array()) << "node did not answer";
  // Answers are matched to cases by index alone, so a missing one would shift all the rest.
  ASSERT_EQ(answers.size(), corpus.size());

  std::map<std::string, std::size_t> defects;
  std::vector<std::size_t> unexplained;
  std::vector<Answer> ours_all;
  std::size_t agree = 0;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    Answer ours = our_answer(corpus[i]);
    // Two nulls are equal too: when both parsers refuse an input they agree, whatever our error
    // code is.
    if (ours.getters == answers[i]) {
      ++agree;
    } else {
      switch (known_node_defect(corpus[i], ours, answers[i])) {
        case NodeDefect::OpaqueBaseWithHash: ++defects["opaque base with '#'"]; break;
        case NodeDefect::PartialBidiRule: ++defects["partial Bidi rule"]; break;
        case NodeDefect::InvalidAceLabel: ++defects["A-label that UTS #46 refuses"]; break;
        case NodeDefect::EmptyNonSpecialPath: ++defects["\"..\" empties a non-special path"]; break;
        case NodeDefect::DotSegmentKept:
        case NodeDefect::FalseDriveLetter: ++defects["dot segment not applied"]; break;
        case NodeDefect::None: unexplained.push_back(i); break;
      }
    }
    // Added for every case, agreeing or not, so that an index into corpus is also valid here.
    ours_all.push_back(std::move(ours));
  }

  // Node refuses some names that ICU's UTS #46 (Unicode data of ICU) accepts,
  // e.g. an Arabic label ending in U+08C8 whose Bidi class ada's tables lack.
  // Such a case is explained when Node also refuses the bare host.
  json probes = json::array();
  std::vector<std::size_t> probed;
  for (std::size_t i : unexplained) {
    const Answer& ours = ours_all[i];
    // Only cases that we accept and Node refuses can be explained by a probe.
    if (ours.getters.is_null() || !answers[i].is_null()) continue;
    const std::string hostname = ours.getters.at("hostname").get<std::string>();
    if (!has_ace_label(hostname)) continue;
    // The bare host, in our ASCII form and with no base, leaves out the path, port and user info,
    // so a refusal can only come from the name.
    probes.push_back(json::array({"http://" + hostname + "/", nullptr}));
    // Probe k belongs to the corpus case probed[k].
    probed.push_back(i);
  }
  std::set<std::size_t> explained;
  if (!probes.empty()) {
    const json probe_answers = run_node(dir, "probes", probes);
    ASSERT_TRUE(probe_answers.is_array());
    for (std::size_t k = 0; k < probed.size(); ++k) {
      if (probe_answers[k].is_null()) {
        explained.insert(probed[k]);
        ++defects["name refused by Node's IDNA data, accepted by ICU"];
      }
    }
  }

  std::size_t differ = 0;
  for (std::size_t i : unexplained) {
    if (explained.count(i)) continue;
    // Counts every difference but prints the first 100, so a broad regression does not flood the
    // log while the total stays right.
    if (differ++ < 100) {
      // The input is printed as JSON so that NULs, tabs and other control characters show up as
      // escapes.
      ADD_FAILURE() << "input " << shorten(json(corpus[i].input).dump()) << " base "
                    << (corpus[i].base ? json(*corpus[i].base).dump() : "null")
                    << "\n  ours: " << shorten(ours_all[i].getters.dump()) << "\n  node: " << shorten(answers[i].dump());
    }
  }
  std::cout << "[ url-node ] " << corpus.size() << " inputs: " << agree << " agree with node, " << differ
            << " differ\n";
  for (const auto& [what, count] : defects) {
    std::cout << "[ url-node ]   " << count << " explained by a known defect of Node's URL: " << what << "\n";
  }
  // Differences put down to Node are reported above but do not fail the test; a single unexplained
  // one does.
  EXPECT_EQ(differ, 0u);
}

}  // namespace
