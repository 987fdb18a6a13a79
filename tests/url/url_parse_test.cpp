// The URL parser's API: error conditions and their texts, getters, host
// kinds, relative resolution and the corners that the guard and the bounded
// fetch rely on.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>
#include <thread>
#include <vector>

#include "url/url.hpp"
#include "records/error.hpp"

namespace {

using vx::UrlError;
using vx::url::HostType;
using vx::url::parse;

struct ErrorCase {
  std::string input;
  std::string base;  // "" for none
  UrlError error;
};

TEST(UrlParse, FailuresMapToTheirConditions) {
  const std::vector<ErrorCase> cases = {
      {"", "", UrlError::RelativeUrlWithoutBase},
      {"example.com/path", "", UrlError::RelativeUrlWithoutBase},
      {"://example.com", "", UrlError::RelativeUrlWithoutBase},
      {"x", "data:text/plain,a", UrlError::RelativeUrlWithCannotBeABaseBase},
      {"?q", "mailto:a@b", UrlError::RelativeUrlWithCannotBeABaseBase},
      {"http://user@/", "", UrlError::EmptyHost},
      {"http:///", "", UrlError::EmptyHost},
      {"http://:80/", "", UrlError::EmptyHost},
      {"https://?x", "", UrlError::EmptyHost},
      {"http://h:8a/", "", UrlError::InvalidPort},
      {"http://h:65536/", "", UrlError::InvalidPort},
      {"http://h:99999999999999999999/", "", UrlError::InvalidPort},
      {"foo://h:-1/", "", UrlError::InvalidPort},
      {"http://[::1/", "", UrlError::InvalidIpv6Address},
      {"http://[1::2::3]/", "", UrlError::InvalidIpv6Address},
      {"http://[::ffff:1.2.3]/", "", UrlError::InvalidIpv6Address},
      {"http://[1:2:3:4:5:6:7:8:9]/", "", UrlError::InvalidIpv6Address},
      {"http://1.2.3.256/", "", UrlError::InvalidIpv4Address},
      {"http://0x100000000/", "", UrlError::InvalidIpv4Address},
      {"http://1.2.3.09/", "", UrlError::InvalidIpv4Address},
      {"http://1.2.3.4.5/", "", UrlError::InvalidIpv4Address},
      {"http://foo.0x4g.1/", "", UrlError::InvalidIpv4Address},
      {"http://a b/", "", UrlError::InvalidDomainCharacter},
      {"http://a<b/", "", UrlError::InvalidDomainCharacter},
      {"http://%zz/", "", UrlError::InvalidDomainCharacter},
      {"http://a%00b/", "", UrlError::InvalidDomainCharacter},
      {"sc://a b/", "", UrlError::InvalidDomainCharacter},
      {"sc://a^b/", "", UrlError::InvalidDomainCharacter},
      {"http://xn--a.com/", "", UrlError::IdnaError},
      {"http://\xC2\xAD/", "", UrlError::IdnaError},
      {"http://a\xD7\x90/", "", UrlError::IdnaError},
      {"http://\xEF\xB7\x90.com/", "", UrlError::IdnaError},
      {"http://%ef%b7%90.com/", "", UrlError::IdnaError},
  };
  for (const auto& c : cases) {
    auto r = c.base.empty() ? parse(c.input) : parse(c.input, std::string_view(c.base));
    ASSERT_FALSE(r) << c.input << " parsed as " << r->href();
    EXPECT_EQ(r.error(), c.error) << c.input << ": " << vx::url_error_text(r.error());
  }
}

TEST(UrlParse, ErrorTextsReachTheAuditError) {
  auto r = parse("://example.com");
  ASSERT_FALSE(r);
  EXPECT_EQ(vx::AuditError(r.error()).text(), "invalid URL: relative URL without a base");
  auto port = parse("https://example.com:123456/");
  ASSERT_FALSE(port);
  EXPECT_EQ(vx::AuditError(port.error()).text(), "invalid URL: invalid port number");
}

TEST(UrlParse, BaseThatDoesNotParseGivesItsOwnError) {
  auto r = parse("/robots.txt", std::string_view("not a url"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), UrlError::RelativeUrlWithoutBase);
  auto port = parse("/x", std::string_view("http://h:70000/"));
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error(), UrlError::InvalidPort);
}

TEST(UrlParse, GettersOfAFullUrl) {
  auto r = parse("  HTTPS://Us er:Pa:ss@EXAMPLE.com:443/a/../b/./c d?q=1 2'#frag ment`\n");
  ASSERT_TRUE(r);
  const auto& u = *r;
  EXPECT_EQ(u.href(), "https://Us%20er:Pa%3Ass@example.com/b/c%20d?q=1%202%27#frag%20ment%60");
  EXPECT_EQ(u.protocol(), "https:");
  EXPECT_EQ(u.scheme, "https");
  EXPECT_EQ(u.username, "Us%20er");
  EXPECT_EQ(u.password, "Pa%3Ass");
  EXPECT_TRUE(u.has_credentials());
  EXPECT_EQ(u.host_type, HostType::Domain);
  EXPECT_EQ(u.hostname(), "example.com");
  EXPECT_EQ(u.host_and_port(), "example.com");
  EXPECT_FALSE(u.port.has_value());
  EXPECT_EQ(u.port_string(), "");
  EXPECT_EQ(u.port_or_known_default(), 443);
  EXPECT_EQ(u.pathname(), "/b/c%20d");
  EXPECT_EQ(u.search(), "?q=1%202%27");
  EXPECT_EQ(u.hash(), "#frag%20ment%60");
  EXPECT_EQ(u.origin(), "https://example.com");
  EXPECT_EQ(u.href_without_fragment(), "https://Us%20er:Pa%3Ass@example.com/b/c%20d?q=1%202%27");
  EXPECT_TRUE(u.is_special());
}

TEST(UrlParse, PortsDefaultsAndEmptyParts) {
  struct Case {
    std::string input, href, host, port;
    std::optional<std::uint16_t> effective;
  };
  const std::vector<Case> cases = {
      {"http://h:80/", "http://h/", "h", "", 80},
      {"http://h:443/", "http://h:443/", "h:443", "443", 443},
      {"https://h:80", "https://h:80/", "h:80", "80", 80},
      {"http://h:0080", "http://h/", "h", "", 80},
      {"ws://h:80/", "ws://h/", "h", "", 80},
      {"ftp://h:21/", "ftp://h/", "h", "", 21},
      {"http://h:/", "http://h/", "h", "", 80},
      {"foo://h:80/", "foo://h:80/", "h:80", "80", 80},
      {"foo://h/", "foo://h/", "h", "", std::nullopt},
      {"http://h:65535", "http://h:65535/", "h:65535", "65535", 65535},
      {"http://h?", "http://h/?", "h", "", 80},
      {"http://h#", "http://h/#", "h", "", 80},
  };
  for (const auto& c : cases) {
    auto r = parse(c.input);
    ASSERT_TRUE(r) << c.input;
    EXPECT_EQ(r->href(), c.href) << c.input;
    EXPECT_EQ(r->host_and_port(), c.host) << c.input;
    EXPECT_EQ(r->port_string(), c.port) << c.input;
    EXPECT_EQ(r->port_or_known_default(), c.effective) << c.input;
    EXPECT_EQ(r->search(), "") << c.input;
    EXPECT_EQ(r->hash(), "") << c.input;
  }
}

TEST(UrlParse, HostKinds) {
  struct Case {
    std::string input;
    HostType type;
    std::string host;
  };
  const std::vector<Case> cases = {
      {"http://EXAMPLE.com./", HostType::Domain, "example.com."},
      {"http://B\xC3\xBC" "cher.DE/", HostType::Domain, "xn--bcher-kva.de"},
      {"http://fa\xC3\x9F.de/", HostType::Domain, "xn--fa-hia.de"},
      {"http://\xEF\xBC\xA7\xEF\xBC\xAF.com/", HostType::Domain, "go.com"},
      {"http://a\xE3\x80\x82" "b/", HostType::Domain, "a.b"},
      {"http://ex%C3%A4mple.com/", HostType::Domain, "xn--exmple-cua.com"},
      {"http://-a-.ab--c/", HostType::Domain, "-a-.ab--c"},
      {"http://xn--zca.com/", HostType::Domain, "xn--zca.com"},
      {"http://127.0.0.1/", HostType::Ipv4, "127.0.0.1"},
      {"http://2130706433/", HostType::Ipv4, "127.0.0.1"},
      {"http://0x7f.1/", HostType::Ipv4, "127.0.0.1"},
      {"http://0177.0.0.1/", HostType::Ipv4, "127.0.0.1"},
      {"http://127.1./", HostType::Ipv4, "127.0.0.1"},
      {"http://0x7F000001/", HostType::Ipv4, "127.0.0.1"},
      {"http://%31%32%37.1/", HostType::Ipv4, "127.0.0.1"},
      {"http://\xEF\xBC\x90\xEF\xBD\x98\xEF\xBC\x97\xEF\xBD\x86.1/", HostType::Ipv4, "127.0.0.1"},
      {"http://4294967295/", HostType::Ipv4, "255.255.255.255"},
      {"http://0x/", HostType::Ipv4, "0.0.0.0"},
      {"http://[0:0:0:0:0:FFFF:7f00:1]/", HostType::Ipv6, "[::ffff:7f00:1]"},
      {"http://[::ffff:127.0.0.1]/", HostType::Ipv6, "[::ffff:7f00:1]"},
      {"http://[1:0:0:2:0:0:0:3]/", HostType::Ipv6, "[1:0:0:2::3]"},
      {"http://[1:0:0:0:2:0:0:3]/", HostType::Ipv6, "[1::2:0:0:3]"},
      {"http://[0:1:0:1:0:1:0:1]/", HostType::Ipv6, "[0:1:0:1:0:1:0:1]"},
      {"http://[::]/", HostType::Ipv6, "[::]"},
      {"sc://H%C3%B1st/", HostType::Opaque, "H%C3%B1st"},
      {"sc://\xC3\xB1/", HostType::Opaque, "%C3%B1"},
      {"sc://127.1/", HostType::Opaque, "127.1"},
      {"sc:///x", HostType::Empty, ""},
      {"file:///x", HostType::Empty, ""},
      {"file://LOCALHOST/x", HostType::Empty, ""},
      {"file://server/x", HostType::Domain, "server"},
      {"sc:x", HostType::None, ""},
      {"sc:/x", HostType::None, ""},
  };
  for (const auto& c : cases) {
    auto r = parse(c.input);
    ASSERT_TRUE(r) << c.input << ": " << vx::url_error_text(r.error());
    EXPECT_EQ(r->host_type, c.type) << c.input;
    EXPECT_EQ(r->host, c.host) << c.input;
    EXPECT_EQ(r->hostname(), c.host) << c.input;
  }
  auto v4 = parse("http://0x7f.1/");
  EXPECT_EQ(v4->ipv4, 0x7F000001u);
  auto v6 = parse("http://[2001:db8::ff00:42:8329]/");
  const std::array<std::uint16_t, 8> expected{0x2001, 0xdb8, 0, 0, 0, 0xff00, 0x42, 0x8329};
  EXPECT_EQ(v6->ipv6, expected);
}

TEST(UrlParse, ParseHostAlone) {
  auto d = vx::url::parse_host("WWW.Example.COM");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->type, HostType::Domain);
  EXPECT_EQ(d->serialized, "www.example.com");
  auto v4 = vx::url::parse_host("10.1");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->type, HostType::Ipv4);
  EXPECT_EQ(v4->ipv4, 0x0A000001u);
  auto v6 = vx::url::parse_host("[::1]");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->serialized, "[::1]");
  auto opaque = vx::url::parse_host("A%41", true);
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->type, HostType::Opaque);
  EXPECT_EQ(opaque->serialized, "A%41");
  EXPECT_EQ(vx::url::parse_host("").error(), UrlError::EmptyHost);
  EXPECT_EQ(vx::url::parse_host("[::1").error(), UrlError::InvalidIpv6Address);
  EXPECT_EQ(*vx::url::domain_to_ascii("B\xC3\xBC" "cher.de"), "xn--bcher-kva.de");
  EXPECT_EQ(vx::url::domain_to_ascii("a|b").error(), UrlError::InvalidDomainCharacter);
}

TEST(UrlParse, Ipv6Serialisation) {
  using A = std::array<std::uint16_t, 8>;
  EXPECT_EQ(vx::url::serialize_ipv6(A{0, 0, 0, 0, 0, 0, 0, 1}), "::1");
  EXPECT_EQ(vx::url::serialize_ipv6(A{1, 0, 0, 0, 0, 0, 0, 0}), "1::");
  EXPECT_EQ(vx::url::serialize_ipv6(A{1, 0, 1, 0, 0, 1, 0, 0}), "1:0:1::1:0:0");
  EXPECT_EQ(vx::url::serialize_ipv6(A{1, 0, 0, 1, 0, 0, 1, 0}), "1::1:0:0:1:0");
  EXPECT_EQ(vx::url::serialize_ipv6(A{0xabcd, 1, 2, 3, 4, 5, 6, 0xffff}), "abcd:1:2:3:4:5:6:ffff");
  EXPECT_EQ(vx::url::serialize_ipv4(0xC0A80001u), "192.168.0.1");
}

TEST(UrlParse, RelativeResolution) {
  const std::string base = "https://example.com:8443/a/b/c?q#f";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "https://example.com:8443/a/b/c?q"},
      {"d", "https://example.com:8443/a/b/d"},
      {"./d/", "https://example.com:8443/a/b/d/"},
      {"../d", "https://example.com:8443/a/d"},
      {"../../../../d", "https://example.com:8443/d"},
      {"/robots.txt", "https://example.com:8443/robots.txt"},
      {"\\robots.txt", "https://example.com:8443/robots.txt"},
      {"?x=1", "https://example.com:8443/a/b/c?x=1"},
      {"#top", "https://example.com:8443/a/b/c?q#top"},
      {"//other.org/p", "https://other.org/p"},
      {"http://other.org", "http://other.org/"},
      {"https:d", "https://example.com:8443/a/b/d"},
      {"http:d", "http://d/"},
      {"foo:bar", "foo:bar"},
      {".", "https://example.com:8443/a/b/"},
      {"..", "https://example.com:8443/a/"},
      {"%2e%2E/x", "https://example.com:8443/a/x"},
  };
  auto b = parse(base);
  ASSERT_TRUE(b);
  for (const auto& [ref, expected] : cases) {
    auto r = parse(ref, &*b);
    ASSERT_TRUE(r) << ref;
    EXPECT_EQ(r->href(), expected) << ref;
    auto by_text = parse(ref, std::string_view(base));
    ASSERT_TRUE(by_text) << ref;
    EXPECT_EQ(*by_text, *r) << ref;
  }
}

TEST(UrlParse, OpaquePathsAndNonSpecialSchemes) {
  auto mail = parse("mailto:Someone@Example.com?subject=Hi There");
  ASSERT_TRUE(mail);
  EXPECT_TRUE(mail->opaque_path);
  EXPECT_EQ(mail->pathname(), "Someone@Example.com");
  EXPECT_EQ(mail->search(), "?subject=Hi%20There");
  EXPECT_EQ(mail->host_type, HostType::None);
  EXPECT_EQ(mail->origin(), "null");

  // A host name followed by a port, without "//", parses with the host name
  // as its scheme and the port as an opaque path.
  auto hostport = parse("example.com:8080/x");
  ASSERT_TRUE(hostport);
  EXPECT_EQ(hostport->scheme, "example.com");
  EXPECT_TRUE(hostport->opaque_path);
  EXPECT_EQ(hostport->href(), "example.com:8080/x");

  auto frag = parse("#x", std::string_view("data:text/plain,a b"));
  ASSERT_TRUE(frag);
  EXPECT_EQ(frag->href(), "data:text/plain,a b#x");

  auto dot = parse("web+demo:/.//not-a-host/");
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->href(), "web+demo:/.//not-a-host/");
  EXPECT_EQ(dot->pathname(), "//not-a-host/");

  auto nonspecial = parse("foo://h/a/..");
  ASSERT_TRUE(nonspecial);
  EXPECT_EQ(nonspecial->href(), "foo://h/");
  auto backslash = parse("foo://h/a\\b");
  ASSERT_TRUE(backslash);
  EXPECT_EQ(backslash->pathname(), "/a\\b");
}

TEST(UrlParse, OriginForms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://h:8080/x", "http://h:8080"},
      {"https://[::1]/", "https://[::1]"},
      {"wss://h/", "wss://h"},
      {"ftp://h:21/", "ftp://h"},
      {"file:///x", "null"},
      {"foo://h/", "null"},
      {"blob:https://h:1/uuid", "https://h:1"},
      {"blob:ftp://h/uuid", "null"},
      {"blob:nothing", "null"},
  };
  for (const auto& [input, origin] : cases) {
    auto r = parse(input);
    ASSERT_TRUE(r) << input;
    EXPECT_EQ(r->origin(), origin) << input;
  }
}

TEST(UrlParse, FileUrlsAndDriveLetters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"file:c:\\x\\..\\..", "file:///c:/"},
      {"file:///C|/a", "file:///C:/a"},
      {"file://localhost/x", "file:///x"},
      {"FILE:/x", "file:///x"},
      {"file:x", "file:///x"},
      {"file://h/C:/../..", "file://h/C:/"},
  };
  for (const auto& [input, href] : cases) {
    auto r = parse(input);
    ASSERT_TRUE(r) << input;
    EXPECT_EQ(r->href(), href) << input;
  }
  auto rel = parse("/d", std::string_view("file:///C:/a/b"));
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->href(), "file:///C:/d");
}

TEST(UrlParse, InputCleaningAndEncoding) {
  auto r = parse("\x01 \t ht\ntp://h\r/a\tb \x1f");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->href(), "http://h/ab");
  // Ill-formed UTF-8 reads as U+FFFD.
  auto bad = parse("http://h/\xFF?\xC3#\x80");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->href(), "http://h/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  // NUL bytes are data, not terminators.
  auto nul = parse(std::string_view("http://h/a\0b", 12));
  ASSERT_TRUE(nul);
  EXPECT_EQ(nul->pathname(), "/a%00b");
  // A non-breaking space is not trimmed.
  EXPECT_FALSE(parse("\xC2\xA0http://h/"));
  // The percent-encode sets of each component.
  auto sets2 = parse("http://h/ \"<>`{}|^'? \"<>'`{}#\"<>`{}' ");
  ASSERT_TRUE(sets2);
  EXPECT_EQ(sets2->pathname(), "/%20%22%3C%3E%60%7B%7D|^'");
  EXPECT_EQ(sets2->search(), "?%20%22%3C%3E%27`{}");
  EXPECT_EQ(sets2->hash(), "#%22%3C%3E%60{}'");
  auto user = parse("http://a@b:c;d=e|[]^:@h/");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->username, "a%40b");
  EXPECT_EQ(user->password, "c%3Bd%3De%7C%5B%5D%5E%3A");
  EXPECT_EQ(vx::url::percent_decode("a%41%4a%zz%4"), "aAJ%zz%4");
}

TEST(UrlParse, LongAndHostileInputsStayLinear) {
  std::string dots = "http://h";
  for (int i = 0; i < 20000; ++i) dots += "/a/..";
  auto r = parse(dots);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->href(), "http://h/");
  auto ats = parse("http://" + std::string(20000, '@') + "h/");
  ASSERT_TRUE(ats);
  EXPECT_EQ(ats->host, "h");
  EXPECT_EQ(ats->username.size(), 19999u * 3);
  auto port = parse("https://h:" + std::string(10000, '0') + "443/");
  ASSERT_TRUE(port);
  EXPECT_FALSE(port->port.has_value());
  EXPECT_EQ(port->port_or_known_default(), 443);
  auto big = parse("http://h:" + std::string(10000, '0') + "65536/");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), UrlError::InvalidPort);
}

TEST(UrlParse, InputsOverFourGigabytesAreRefused) {
  const std::size_t size = (std::size_t{1} << 32) + 1;
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  auto r = parse(std::string_view(static_cast<const char*>(p), size));
  munmap(p, size);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), UrlError::Overflow);
  EXPECT_EQ(vx::url_error_text(r.error()), "URLs more than 4 GB are not supported");
}

TEST(UrlParse, ConcurrentParsingOfInternationalNames) {
  std::vector<std::string> names, expected;
  for (int t = 0; t < 8; ++t) {
    names.push_back("b\xC3\xBC" "cher" + std::to_string(t) + ".de");
    expected.push_back(*vx::url::domain_to_ascii(names.back()));
  }
  EXPECT_EQ(expected[0], "xn--bcher0-3ya.de");
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (std::size_t t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures, &names, &expected] {
      for (int i = 0; i < 500; ++i) {
        auto r = parse("https://" + names[t] + "/" + std::to_string(i));
        if (!r || r->host != expected[t]) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
