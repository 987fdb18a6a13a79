#pragma once
// Guarded name resolution: every host name is looked up by us, on a
// short-lived thread awaited at most the policy's dns_timeout, and refused as
// a whole when one of its addresses is refused.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fetch/guard.hpp"

namespace vx {

// The error the guarded resolver hands the HTTP client; `message` is the text
// of the guard's AuditError.
struct BlockedByGuard {
  std::string message;

  std::string display() const;  // "garde SSRF : {message}"
  std::string debug() const;    // BlockedByGuard("...")
  bool operator==(const BlockedByGuard&) const = default;
};

// Checks the name, looks it up (at most policy.dns_timeout), removes repeated
// addresses (first occurrence kept) and checks every address.
Result<std::vector<IpAddr>> resolve_guarded(const GuardPolicy& policy, const std::string& host, std::uint16_t port);

// As resolve_guarded, but stops waiting for the lookup after `wait` when that
// is shorter than the policy's dns_timeout; an empty optional then means the
// caller's own limit ran out first.
std::optional<Result<std::vector<IpAddr>>> resolve_guarded_within(const GuardPolicy& policy, const std::string& host,
                                                                  std::uint16_t port, std::chrono::milliseconds wait);

// A resolved socket address; the resolver always gives port 0 and the client
// puts the destination port on it.
struct SocketAddr {
  IpAddr ip;
  std::uint16_t port = 0;
  bool operator==(const SocketAddr&) const = default;
};

// One pending resolution: owns copies of the policy and the host name; runs once.
class ResolveTask {
 public:
  ResolveTask(GuardPolicy policy, std::string host) : policy_(std::move(policy)), host_(std::move(host)) {}
  Result<std::vector<SocketAddr>, BlockedByGuard> run() &&;

 private:
  GuardPolicy policy_;
  std::string host_;
};

// The resolver installed in every HTTP client, with its own copy of the policy.
class GuardResolver {
 public:
  explicit GuardResolver(const GuardPolicy& policy) : policy_(clone_guard_policy(policy)) {}
  const GuardPolicy& policy() const { return policy_; }
  ResolveTask resolve(const std::string& host) const;  // does no work yet

 private:
  GuardPolicy policy_;
};

ResolveTask guard_resolve(const GuardResolver& resolver, const std::string& host);
Result<std::vector<SocketAddr>, BlockedByGuard> guard_resolve_task(ResolveTask task);

}  // namespace vx
