/*
 * Pins down which targets the fetch guard accepts and the exact text it gives when it refuses one.
 * The path under test has two stages: normalize_target_url measures the typed text and turns it
 * into a parsed URL, then check_url applies a GuardPolicy to that URL. A helper chains both so
 * that a table row compares as one string, while other tests enter at a single stage with a
 * hand-made URL, a bare host name or an IP address. Refusal texts are compared byte for byte, so a
 * change of wording in the guard must be made here as well.
 */
#include "fetch/guard.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

// What the guard says of a typed target: "ok", "invalid", or the refusal text.
std::string verdict(std::string_view target, const GuardPolicy& policy = GuardPolicy{}) {
  // Normalisation can fail in two ways. A parse failure becomes plain "invalid"; another kind
  // keeps its text behind "other:", so a row can tell the length refusal made before parsing from
  // the same "URL trop longue" returned by check_url.
  auto u = normalize_target_url(target);
  if (!u) return u.error().kind() == ErrorKind::InvalidUrl ? "invalid" : "other:" + u.error().text();
  auto ok = check_url(policy, *u);
  if (ok) return "ok";
  // EXPECT and not ASSERT: gtest's fatal assertions return without a value, which a function
  // returning a string does not allow.
  EXPECT_EQ(ok.error().kind(), ErrorKind::Blocked) << target;
  return ok.error().text();
}

const std::string PRIV = "destination priv\u00e9e, locale ou r\u00e9serv\u00e9e refus\u00e9e : ";

TEST(GuardCheckUrl, TableOfTargets) {
  struct Case {
    const char* target;
    std::string expected;
  };
  const Case cases[] = {
      // public names and addresses
      {"https://example.com/", "ok"},
      {"example.com/path?q=1", "ok"},
      {"  \t\nHTTPS://EXAMPLE.COM/A \r\n", "ok"},
      {"http://8.8.8.8/", "ok"},
      {"http://[2606:4700::1111]/", "ok"},
      // schemes
      {"ftp://example.com/", "sch\u00e9ma refus\u00e9 : ftp (http/https seulement)"},
      {"file:/etc/passwd", "sch\u00e9ma refus\u00e9 : file (http/https seulement)"},
      {"file:///etc/passwd", "sch\u00e9ma refus\u00e9 : file (http/https seulement)"},
      {"mailto:someone@example.com", "sch\u00e9ma refus\u00e9 : mailto (http/https seulement)"},
      {"example.com:8080", "sch\u00e9ma refus\u00e9 : example.com (http/https seulement)"},
      {"javascript:alert(1)", "sch\u00e9ma refus\u00e9 : javascript (http/https seulement)"},
      // credentials
      {"https://user@example.com/", "identifiants dans l'URL refus\u00e9s"},
      {"https://:pw@example.com/", "identifiants dans l'URL refus\u00e9s"},
      {"https://user:pw@example.com/", "identifiants dans l'URL refus\u00e9s"},
      // ports
      {"https://example.com:8443/", "port refus\u00e9 : 8443 (80 et 443 seulement)"},
      {"http://example.com:0/", "port refus\u00e9 : 0 (80 et 443 seulement)"},
      {"https://example.com:80/", "ok"},
      {"http://example.com:443/", "ok"},
      {"https://example.com:443/", "ok"},
      // special host names
      {"http://localhost/", "h\u00f4te non public : localhost"},
      {"http://LOCALHOST./", "h\u00f4te non public : localhost"},
      {"http://localhost.../", "h\u00f4te non public : localhost"},
      {"http://printer.local/", "h\u00f4te non public : printer.local"},
      {"http://Printer.LOCAL./", "h\u00f4te non public : printer.local"},
      {"http://app.localhost/", "h\u00f4te non public : app.localhost"},
      {"http://db.internal/", "h\u00f4te non public : db.internal"},
      {"http://metadata/", "h\u00f4te non public : metadata"},
      {"http://instance-data/", "h\u00f4te non public : instance-data"},
      {"http://metadata.google.internal/", "h\u00f4te non public : metadata.google.internal"},
      {"http://metadata.goog/", "h\u00f4te non public : metadata.goog"},
      {"http://local/", "ok"},
      {"http://internal/", "ok"},
      {"http://notlocal/", "ok"},
      // full-width and percent-encoded host names are normalised by the parser first
      {"http://\uFF4C\uFF4F\uFF43\uFF41\uFF4C\uFF48\uFF4F\uFF53\uFF54/", "h\u00f4te non public : localhost"},
      {"http://%6C%6F%63%61%6C%68%6F%73%74/", "h\u00f4te non public : localhost"},
      {"http://127.0.0.1/", PRIV + "127.0.0.1"},
      {"http://%31%32%37.0.0.1/", PRIV + "127.0.0.1"},
      {"http://\uFF11\uFF12\uFF17.0.0.1/", PRIV + "127.0.0.1"},
      // IPv4 forms
      {"http://2130706433/", PRIV + "127.0.0.1"},
      {"http://0x7f.1/", PRIV + "127.0.0.1"},
      {"http://017700000001/", PRIV + "127.0.0.1"},
      {"http://127.1/", PRIV + "127.0.0.1"},
      {"http://0/", PRIV + "0.0.0.0"},
      {"http://10.1.2.3/", PRIV + "10.1.2.3"},
      {"http://169.254.169.254/latest/meta-data/", PRIV + "169.254.169.254"},
      {"http://168.63.129.16/", PRIV + "168.63.129.16"},
      // IPv6 forms
      {"http://[::1]/", PRIV + "::1"},
      {"http://[::]/", PRIV + "::"},
      {"http://[::ffff:10.0.0.1]/", PRIV + "::ffff:10.0.0.1"},
      {"http://[::ffff:8.8.8.8]/", "ok"},
      {"http://[::10.0.0.1]/", PRIV + "::a00:1"},
      {"http://[64:ff9b::a00:1]/", PRIV + "64:ff9b::a00:1"},
      {"http://[2002:a00:1::]/", PRIV + "2002:a00:1::"},
      {"http://[fe80::1]/", PRIV + "fe80::1"},
      {"http://[fd00::1]/", PRIV + "fd00::1"},
      // unparsable targets
      {"http://exa mple.com/", "invalid"},
      {"http://[::1/", "invalid"},
      {"example.com/?next=http://x", "invalid"},
      {"", "invalid"},
  };
  // EXPECT lets the loop go on after a wrong row, and the printed target tells which row it was.
  for (const auto& c : cases) EXPECT_EQ(verdict(c.target), c.expected) << c.target;
}

TEST(GuardCheckUrl, MissingHostAndDotOnlyHost) {
  // A special URL always has a host after parsing; build the odd ones by hand.
  url::Url u = *url::parse("https://example.com/");
  u.host_type = url::HostType::None;
  u.host.clear();
  EXPECT_EQ(check_url(GuardPolicy{}, u).error().text(), "h\u00f4te manquant");
  // The parser may itself reject a host made of dots, so the check runs only if it yields a URL.
  // Once its trailing dots are removed nothing is left of the name, which counts as a missing
  // host.
  auto dots = url::parse("http://.../");
  if (dots) {
    EXPECT_EQ(check_url(GuardPolicy{}, *dots).error().text(), "h\u00f4te manquant");
  }
}

TEST(GuardCheckUrl, LengthLimitIsOnTheSerialisation) {
  const std::string prefix = "https://example.com/";
  // The prefix takes 20 bytes, so 2028 letters bring the URL to exactly 2048.
  const std::string at_limit = prefix + std::string(MAX_URL_LENGTH - prefix.size(), 'a');
  auto u = normalize_target_url(at_limit);
  ASSERT_TRUE(u);
  // Shows that parsing neither added nor removed a byte; otherwise the next check would not sit on
  // the boundary.
  ASSERT_EQ(u->href().size(), 2048u);
  EXPECT_TRUE(check_url(GuardPolicy{}, *u));
  // Parsed directly: a typed text this long never reaches the parser.
  auto over = url::parse(at_limit + "a");
  ASSERT_TRUE(over);
  EXPECT_EQ(check_url(GuardPolicy{}, *over).error().text(), "URL trop longue");
  // 682 blanks are 682 bytes typed but 2046 bytes once percent-encoded.
  const std::string spaces = prefix + std::string(682, 'a') + std::string(682, ' ') + "b";
  // Typed, this is 20 + 682 + 682 + 1 = 1385 bytes, under the limit. Serialised, it is 20 + 682 +
  // 2046 + 1 = 2749, over it. The final "b" keeps the blanks inside the URL, since blanks at the
  // end would be trimmed. The absence of "other:" shows that check_url made the refusal.
  EXPECT_EQ(verdict(spaces), "URL trop longue");
  // The length is tested before the scheme.
  auto ftp = url::parse("ftp://example.com/" + std::string(3000, 'a'));
  ASSERT_TRUE(ftp);
  // Both the 3018 bytes and the ftp scheme would be refused, so the text returned reveals which
  // rule ran first.
  EXPECT_EQ(check_url(GuardPolicy{}, *ftp).error().text(), "URL trop longue");
}

// The typed text is measured before it is parsed: what is over the limit is
// refused whatever parsing would have made of it.
TEST(GuardTypedText, LengthIsTestedBeforeParsing) {
  const std::string head = "https://example.com/";
  const std::string at_limit = head + std::string(MAX_URL_LENGTH - head.size(), 'a');
  // Bytes that cannot be a host: parsed, they would give InvalidUrl.
  const std::string unparsable_at_limit(MAX_URL_LENGTH, '\xFF');
  struct Case {
    std::string text;
    std::string verdict;  // of normalize_target_url then check_url
    bool length_ok;       // check_url_text alone
  };
  // The two rows made only of \xFF bytes show the order of the steps: at 2048 bytes the text
  // reaches the parser and is "invalid", at 2049 it is refused for its length. "other:" marks a
  // refusal that came from normalize_target_url, before there was a URL to check.
  const Case cases[] = {
      {at_limit, "ok", true},
      {" \t\n" + at_limit + "\r\n \u3000", "ok", true},  // blanks around are not counted
      {unparsable_at_limit, "invalid", true},
      {at_limit + "a", "other:URL trop longue", false},
      {std::string(MAX_URL_LENGTH + 1, '\xFF'), "other:URL trop longue", false},
      // Tabs inside a URL are dropped by the parser: the URL would be short,
      // but the text is over the limit.
      {head + std::string(MAX_URL_LENGTH, '\t') + "a", "other:URL trop longue", false},
      {"http://" + std::string(3000, '\xFF') + ".com/", "other:URL trop longue", false},
  };
  for (const auto& c : cases) {
    // Rows run to thousands of bytes, so a failure message shows the first 40 and the total size.
    const std::string shown = c.text.substr(0, 40) + "... (" + std::to_string(c.text.size()) + " bytes)";
    EXPECT_EQ(verdict(c.text), c.verdict) << shown;
    // check_url_text looks at the length alone, which is why the unparsable text at the limit
    // passes it.
    EXPECT_EQ(static_cast<bool>(check_url_text(c.text)), c.length_ok) << shown;
  }
  auto refused = normalize_target_url(at_limit + "a");
  ASSERT_FALSE(refused);
  // For a refusal made while normalising, verdict reports the text but does not check the kind, so
  // it is checked here.
  EXPECT_EQ(refused.error().kind(), ErrorKind::Blocked);

  // 64 MiB of bytes that parsing would turn into percent-encoded or mapped
  // text many times their size: refused as they are, unparsed.
  const std::string huge(64u << 20, '\xFF');
  auto big = normalize_target_url(huge);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind(), ErrorKind::Blocked);
  EXPECT_EQ(big.error().text(), "URL trop longue");
}

TEST(GuardCheckUrl, PortsAndExceptionsFollowThePolicy) {
  GuardPolicy p;
  // Assigning replaces the default 80 and 443 instead of adding to them. Port 80 is therefore
  // refused below, even for an address listed as an exception.
  p.allowed_ports = {8080};
  p.allowed_ips = {IpAddr::v4(127, 0, 0, 1), IpAddr::v6({0, 0, 0, 0, 0, 0, 0, 1})};
  EXPECT_EQ(verdict("http://127.0.0.1:8080/", p), "ok");
  EXPECT_EQ(verdict("http://[::1]:8080/", p), "ok");
  // The message keeps its fixed wording whatever the policy allows.
  EXPECT_EQ(verdict("http://127.0.0.1/", p), "port refus\u00e9 : 80 (80 et 443 seulement)");
  // The mapped form of an allowed IPv4 address is a different address.
  EXPECT_EQ(verdict("http://[::ffff:127.0.0.1]:8080/", p), PRIV + "::ffff:127.0.0.1");
  EXPECT_EQ(verdict("http://127.0.0.2:8080/", p), PRIV + "127.0.0.2");
}

TEST(GuardNormalize, TargetForms) {
  struct Case {
    const char* in;
    const char* href;
  };
  const Case cases[] = {
      {"example.com", "https://example.com/"},
      {"example.com/a/b?x=1#f", "https://example.com/a/b?x=1#f"},
      {" HTTP://Example.COM ", "http://example.com/"},
      {"example.com:8080", "example.com:8080"},
      {"example.com:443/path", "example.com:443/path"},
      {"file:/etc/hosts", "file:///etc/hosts"},
      {"mailto:a@b.c", "mailto:a@b.c"},
      {"b\u00fccher.example", "https://xn--bcher-kva.example/"},
  };
  for (const auto& c : cases) {
    auto u = normalize_target_url(c.in);
    ASSERT_TRUE(u) << c.in;
    EXPECT_EQ(u->href(), c.href) << c.in;
  }
  // Parsed alone it has a slash after its scheme, so it is parsed again with
  // "https://" in front, where "example.com" is not a port.
  for (const char* in : {"http://", "http:example.com", "example.com/?next=http://x"}) {
    auto bad = normalize_target_url(in);
    ASSERT_FALSE(bad) << in;
    EXPECT_EQ(bad.error().kind(), ErrorKind::InvalidUrl) << in;
  }
}

TEST(GuardHostName, Rules) {
  EXPECT_EQ(check_host_name("").error().text(), "h\u00f4te manquant");
  EXPECT_EQ(check_host_name("...").error().text(), "h\u00f4te manquant");
  // The text quotes the name after clean-up: trailing dots removed and letters lower-cased.
  EXPECT_EQ(check_host_name("My.Box.Local..").error().text(), "h\u00f4te non public : my.box.local");
  EXPECT_EQ(check_host_name("instance-data.ec2.internal").error().text(),
            "h\u00f4te non public : instance-data.ec2.internal");
  // These names come close to a rule without meeting it: "local" and "internal." have no label
  // before the suffix, "xlocal" has no dot, and "localhost.example.com" has the special word at
  // the front instead of the end.
  EXPECT_TRUE(check_host_name("local"));
  EXPECT_TRUE(check_host_name("internal."));
  EXPECT_TRUE(check_host_name("localhost.example.com"));
  EXPECT_TRUE(check_host_name("xlocal"));
  // Only ASCII letters are lower-cased.
  EXPECT_EQ(check_host_name("\u00C9.LOCAL").error().text(), "h\u00f4te non public : \u00C9.local");
}

IpAddr v4(const char* s) {
  // A text that does not parse marks the test as failed but still returns an address, because a
  // fatal assertion cannot be used here. The family check keeps an IPv6 literal out of the IPv4
  // tables.
  IpAddr ip;
  EXPECT_TRUE(IpAddr::parse(s, ip)) << s;
  EXPECT_TRUE(ip.is_v4()) << s;
  return ip;
}
IpAddr v6(const char* s) {
  IpAddr ip;
  EXPECT_TRUE(IpAddr::parse(s, ip)) << s;
  EXPECT_FALSE(ip.is_v4()) << s;
  return ip;
}

TEST(GuardIp, Ipv4Ranges) {
  const char* refused[] = {
      "0.0.0.0",       "0.255.255.255",   "10.0.0.0",        "10.255.255.255", "127.0.0.1",
      "127.255.255.254", "100.64.0.0",    "100.127.255.255", "169.254.0.1",    "172.16.0.0",
      "172.31.255.255", "192.0.0.1",      "192.0.2.1",       "192.88.99.1",    "192.168.1.1",
      "198.18.0.0",    "198.19.255.255",  "198.51.100.7",    "203.0.113.9",    "224.0.0.0",
      "239.1.1.1",     "240.0.0.1",       "255.255.255.255", "168.63.129.16",
  };
  const char* allowed[] = {
      "1.1.1.1",        "8.8.8.8",       "9.255.255.255", "11.0.0.0",      "100.63.255.255", "100.128.0.0",
      "169.253.255.255", "172.15.255.255", "172.32.0.0",  "192.0.1.0",     "192.0.3.0",      "192.169.0.0",
      "198.17.255.255", "198.20.0.0",    "198.51.99.255", "203.0.112.255", "223.255.255.255", "168.63.129.17",
      "126.255.255.255", "128.0.0.0",
  };
  for (const char* s : refused) EXPECT_FALSE(is_public_ip(v4(s))) << s;
  for (const char* s : allowed) EXPECT_TRUE(is_public_ip(v4(s))) << s;
}

TEST(GuardIp, Ipv6Rules) {
  const char* refused[] = {
      "::",          "::1",            "ff02::1",         "ff00::",         "::ffff:10.0.0.1", "::ffff:127.0.0.1",
      "::2",         "::a00:1",        "64:ff9b::a00:1",  "64:ff9b::7f00:1", "64:ff9b:1::1",   "100::1",
      "100::",       "2001::1",        "2001:1ff::",      "2001:db8::1",    "2002:a00:1::",    "2002:7f00:1::",
      "fc00::1",     "fdff:ffff::1",   "fe80::1",         "febf::1",        "fec0::1",         "feff::1",
  };
  const char* allowed[] = {
      "::ffff:8.8.8.8", "::808:808",   "64:ff9b::808:808", "100:0:0:1::", "2001:200::",  "2001:db9::1",
      "2002:808:808::", "::1:0:0",     "2606:4700::1111",  "fbff::1",     "fe7f::1",     "64:ff9b:2::1",
      "ff::1",
  };
  for (const char* s : refused) EXPECT_FALSE(is_public_ip(v6(s))) << s;
  for (const char* s : allowed) EXPECT_TRUE(is_public_ip(v6(s))) << s;
}

TEST(GuardIp, TextForms) {
  struct Case {
    const char* in;
    const char* text;
  };
  const Case cases[] = {
      {"::", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"2001:0db8:0000:0000:0001:0000:0000:0001", "2001:db8::1:0:0:1"},
      {"2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1"},
      {"1:0:1:1:1:1:1:1", "1:0:1:1:1:1:1:1"},
      {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},
      {"::ffff:0:0", "::ffff:0.0.0.0"},
      {"::10.0.0.1", "::a00:1"},
      {"FE80::ABCD", "fe80::abcd"},
      {"10.0.0.1", "10.0.0.1"},
  };
  for (const auto& c : cases) {
    IpAddr ip;
    ASSERT_TRUE(IpAddr::parse(c.in, ip)) << c.in;
    EXPECT_EQ(ip.text(), c.text) << c.in;
  }
}

TEST(GuardIp, CheckIpAndExceptions) {
  GuardPolicy p;
  EXPECT_EQ(check_ip(p, v4("10.0.0.1")).error().text(), PRIV + "10.0.0.1");
  EXPECT_TRUE(check_ip(p, v4("8.8.8.8")));
  p.allowed_ips = {v4("10.0.0.1")};
  EXPECT_TRUE(check_ip(p, v4("10.0.0.1")));
  EXPECT_FALSE(check_ip(p, v6("::ffff:10.0.0.1")));
  EXPECT_FALSE(IpAddr::v4(10, 0, 0, 1) == v6("::ffff:10.0.0.1"));
}

TEST(GuardPolicyCopy, SharesTheLookup) {
  GuardPolicy p;
  EXPECT_EQ(p.allowed_ports, (std::vector<std::uint16_t>{80, 443}));
  EXPECT_TRUE(p.allowed_ips.empty());
  EXPECT_EQ(p.dns_timeout, std::chrono::seconds(5));
  // Read before cloning, because the lookup may already have other owners; only the increase of
  // one is tested.
  const long before = p.lookup.use_count();
  GuardPolicy q = clone_guard_policy(p);
  EXPECT_EQ(q.lookup.get(), p.lookup.get());
  EXPECT_EQ(p.lookup.use_count(), before + 1);
  EXPECT_EQ(q.allowed_ports, p.allowed_ports);
}

}  // namespace
}  // namespace vx
