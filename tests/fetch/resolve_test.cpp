/*
 * Checks guarded name resolution against a scripted lookup: which answers are refused, what order
 * the addresses come back in and which French text a failure carries. Most tests fill a FakeLookup
 * table, wrap it in a policy and call resolve_guarded; the task tests put such a policy in a
 * GuardResolver and run the task it gives. The fake records its calls, so a test can tell a name
 * refused before the lookup from one refused on its answer.
 */
#include "fetch/resolve.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/test_server.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::FakeLookup;

// The refusal text up to the address. Tests append the expected address and compare the whole
// text, which also pins which address was named.
const std::string PRIV = "destination priv\u00e9e, locale ou r\u00e9serv\u00e9e refus\u00e9e : ";

// Callers pass a copy of their shared_ptr, so they can still read calls() or release a held lookup
// once the policy is built.
GuardPolicy policy_with(std::shared_ptr<FakeLookup> fake) {
  GuardPolicy p;
  p.lookup = test::share_lookup(std::move(fake));
  return p;
}

// A text that does not parse marks the test as failed but does not stop it.
IpAddr ip(const char* s) {
  IpAddr out;
  EXPECT_TRUE(IpAddr::parse(s, out)) << s;
  return out;
}

TEST(ResolveGuarded, OnePrivateAddressRefusesTheName) {
  auto fake = std::make_shared<FakeLookup>();
  fake->table["mixed-a.test"] = {ip("8.8.8.8"), ip("192.168.1.10")};
  // Here the private address comes first, in the case above last: its place in the answer makes no
  // difference.
  fake->table["mixed-b.test"] = {ip("fd00::5"), ip("8.8.8.8")};
  fake->table["mixed-c.test"] = {ip("8.8.8.8"), ip("10.0.0.1"), ip("127.0.0.1")};
  const auto p = policy_with(fake);
  EXPECT_EQ(resolve_guarded(p, "mixed-a.test", 443).error().text(), PRIV + "192.168.1.10");
  EXPECT_EQ(resolve_guarded(p, "mixed-b.test", 443).error().text(), PRIV + "fd00::5");
  // The first refused address is named.
  EXPECT_EQ(resolve_guarded(p, "mixed-c.test", 443).error().text(), PRIV + "10.0.0.1");
}

TEST(ResolveGuarded, DuplicatesKeepTheirFirstPlace) {
  auto fake = std::make_shared<FakeLookup>();
  fake->table["dup.test"] = {ip("8.8.8.8"), ip("1.1.1.1"), ip("8.8.8.8"), ip("::ffff:8.8.8.8"), ip("1.1.1.1")};
  auto r = resolve_guarded(policy_with(fake), "dup.test", 80);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<IpAddr>{ip("8.8.8.8"), ip("1.1.1.1"), ip("::ffff:8.8.8.8")}));
}

TEST(ResolveGuarded, FailuresAndTheirTexts) {
  auto fake = std::make_shared<FakeLookup>();
  fake->table["empty.test"] = {};
  fake->table["Mixed.Case.Test."] = {ip("8.8.4.4")};
  const auto p = policy_with(fake);

  // A name absent from the table. The text repeats it as given, capitals and final dot included.
  auto unknown = resolve_guarded(p, "Nowhere.Test.", 443);
  EXPECT_EQ(unknown.error().kind(), ErrorKind::Blocked);
  EXPECT_EQ(unknown.error().text(), "r\u00e9solution DNS impossible pour Nowhere.Test. : Name or service not known");

  // A lookup that succeeds with no address is an error of its own, not an empty list.
  EXPECT_EQ(resolve_guarded(p, "empty.test", 443).error().text(), "aucune adresse pour empty.test");

  // Checked in its normalised form, looked up exactly as given.
  auto mixed = resolve_guarded(p, "Mixed.Case.Test.", 8080);
  ASSERT_TRUE(mixed);
  const auto calls = fake->calls();
  // Stops here if nothing was recorded, since back() on an empty container is undefined.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().host, "Mixed.Case.Test.");
  EXPECT_EQ(calls.back().port, 8080);

  // A refused name is never looked up.
  const auto before = fake->calls().size();
  // The text shows the normalised name: lower case, final dot gone. In the next case ".." leaves
  // no host at all.
  EXPECT_EQ(resolve_guarded(p, "Box.LOCAL.", 443).error().text(), "h\u00f4te non public : box.local");
  EXPECT_EQ(resolve_guarded(p, "..", 443).error().text(), "h\u00f4te manquant");
  EXPECT_EQ(fake->calls().size(), before);
}

TEST(ResolveGuarded, AllowedAddressesPass) {
  auto fake = std::make_shared<FakeLookup>();
  fake->table["lo.test"] = {ip("127.0.0.1"), ip("::1")};
  auto p = policy_with(fake);
  EXPECT_EQ(resolve_guarded(p, "lo.test", 80).error().text(), PRIV + "127.0.0.1");
  // Both must be listed, since one refused address is enough to refuse the name.
  p.allowed_ips = {ip("127.0.0.1"), ip("::1")};
  auto r = resolve_guarded(p, "lo.test", 80);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 2u);
}

TEST(ResolveGuarded, SlowLookupTimesOutAndItsThreadEndsAlone) {
  auto fake = std::make_shared<FakeLookup>();
  fake->table["Slow.Test."] = {ip("8.8.8.8")};
  fake->hold();  // answers only once released, after both time-outs below
  auto p = policy_with(fake);
  p.dns_timeout = 100ms;
  const auto t0 = std::chrono::steady_clock::now();
  auto r = resolve_guarded(p, "Slow.Test.", 443);
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Timeout);
  EXPECT_EQ(r.error().text(), "d\u00e9lai d\u00e9pass\u00e9 : r\u00e9solution DNS de Slow.Test.");
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 3s);  // the policy's time-out, not the default of 5 s
  // Through the resolver task the time-out becomes a refusal with that text.
  GuardResolver resolver(p);
  // The resolver has the same 100 ms limit and the fake is still held, so this lookup times out as
  // well.
  auto task = guard_resolve_task(guard_resolve(resolver, "Slow.Test."));
  ASSERT_FALSE(task);
  EXPECT_EQ(task.error().message, "d\u00e9lai d\u00e9pass\u00e9 : r\u00e9solution DNS de Slow.Test.");
  // The late answers are dropped quietly, and the lookup threads end on
  // their own.
  fake->release();
  // The 30 s are a ceiling for a loaded machine, reached only when a lookup thread does not end.
  EXPECT_TRUE(fake->wait_finished(30s));
}

TEST(ResolveGuarded, LookupThatThrowsEndsWithoutAnswer) {
  GuardPolicy p;
  p.lookup = std::make_shared<const HostLookup>(
      [](const std::string&, std::uint16_t) -> LookupResult { throw std::runtime_error("boom"); });
  // Far longer than the 10 s bound below, so a return within that bound cannot come from the
  // time-out running out.
  p.dns_timeout = 30s;
  const auto t0 = std::chrono::steady_clock::now();
  auto r = resolve_guarded(p, "throws.test", 443);
  ASSERT_FALSE(r);
  // The exception does not reach the caller: it ends as the time-out's text, only sooner.
  EXPECT_EQ(r.error().text(), "d\u00e9lai d\u00e9pass\u00e9 : r\u00e9solution DNS de throws.test");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);  // not the whole dns_timeout
}

TEST(GuardResolverTask, AddressesWithPortZeroOrBlockedByGuard) {
  auto fake = std::make_shared<FakeLookup>();
  fake->table["pub.test"] = {ip("8.8.8.8"), ip("2606:4700::1111")};
  fake->table["none.test"] = {};
  GuardResolver resolver(policy_with(fake));
  auto ok = guard_resolve_task(guard_resolve(resolver, "pub.test"));
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[0], (SocketAddr{ip("8.8.8.8"), 0}));
  EXPECT_EQ((*ok)[1], (SocketAddr{ip("2606:4700::1111"), 0}));
  // The lookup itself is also asked with port 0.
  EXPECT_EQ(fake->calls().back().port, 0);

  auto none = guard_resolve_task(guard_resolve(resolver, "none.test"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "aucune adresse pour none.test");
  // display() puts the guard's prefix before the message; debug() below quotes the message and
  // escapes its quotes and backslashes.
  EXPECT_EQ(none.error().display(), "garde SSRF : aucune adresse pour none.test");
  EXPECT_EQ(BlockedByGuard{"a \"q\" \\ b"}.debug(), "BlockedByGuard(\"a \\\"q\\\" \\\\ b\")");

  // A task that is dropped before it runs does nothing.
  const auto before = fake->calls().size();
  { auto unused = guard_resolve(resolver, "pub.test"); }
  EXPECT_EQ(fake->calls().size(), before);
}

TEST(SystemLookup, AddressTextIsNotSentToTheResolver) {
  auto r = system_lookup("127.0.0.1", 80);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<IpAddr>{IpAddr::v4(127, 0, 0, 1)}));
  auto r6 = system_lookup("::1", 80);
  ASSERT_TRUE(r6);
  EXPECT_EQ(r6->front().text(), "::1");
  // And the guard still refuses it.
  EXPECT_EQ(resolve_guarded(GuardPolicy{}, "10.1.1.1", 80).error().text(), PRIV + "10.1.1.1");
}

}  // namespace
}  // namespace vx
