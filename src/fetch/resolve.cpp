/*
 * Turns a host name into checked addresses by racing a detached lookup thread against a deadline.
 * The caller and the thread share a LookupChannel, through which the answer passes under its
 * mutex. The result is then stripped of repeats and tested against the policy before anything is
 * returned. GuardResolver and ResolveTask wrap this path for the HTTP client, turning refusals
 * into BlockedByGuard.
 */
#include "fetch/resolve.hpp"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "records/text.hpp"

namespace vx {

std::string BlockedByGuard::display() const { return "garde SSRF : " + message; }

std::string BlockedByGuard::debug() const {
  std::string out = "BlockedByGuard(";
  text::append_debug_quoted(out, message);
  out += ')';
  return out;
}

namespace {

// One-shot channel between a resolution and its lookup thread. Either side
// may go away first; the thread's late answer is simply dropped.
struct LookupChannel {
  // Guards every field below except cv, which is waited on with this mutex held.
  std::mutex mu;
  std::condition_variable cv;
  std::optional<LookupResult> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};

}  // namespace

std::optional<Result<std::vector<IpAddr>>> resolve_guarded_within(const GuardPolicy& policy, const std::string& host,
                                                                  std::uint16_t port, std::chrono::milliseconds wait) {
  if (auto checked = check_host_name(host); !checked) return Result<std::vector<IpAddr>>(fail(checked.error()));

  auto channel = std::make_shared<LookupChannel>();
  std::shared_ptr<const HostLookup> lookup = policy.lookup;
  try {
    // The thread is detached and may outlive this call, so it captures the shared channel, the
    // lookup pointer and its own copy of the name, never references to the parameters.
    std::thread([channel, lookup, name = host, port] {
      std::optional<LookupResult> result;
      try {
        if (lookup && *lookup) result.emplace((*lookup)(name, port));
      } catch (...) {
        // A lookup that throws ends without an answer.
      }
      std::lock_guard lock(channel->mu);
      if (!channel->receiver_gone && result) channel->value = std::move(result);
      channel->sender_gone = true;
      channel->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return Result<std::vector<IpAddr>>(
        fail(AuditError::blocked("r\u00e9solution DNS impossible pour " + host + " : " + e.what())));
  }

  // Strictly less: with a dns_timeout of 5000 ms, a wait of 2000 ms is the caller's limit, while a
  // wait of 5000 ms counts as the policy's.
  const bool caller_limited = wait < policy.dns_timeout;
  const auto limit = caller_limited ? wait : policy.dns_timeout;
  const auto until = std::chrono::steady_clock::now() + limit;
  std::optional<LookupResult> got;
  {
    std::unique_lock lock(channel->mu);
    channel->cv.wait_until(lock, until, [&] { return channel->value.has_value() || channel->sender_gone; });
    if (channel->value) got = std::move(channel->value);
    const bool sender_gone = channel->sender_gone;
    channel->receiver_gone = true;
    if (!got) {
      // Only a lookup still running at the caller's shorter limit gives the empty optional. One
      // that ended without an answer gives the timeout error, whichever limit applied.
      if (!sender_gone && caller_limited) return std::nullopt;
      return Result<std::vector<IpAddr>>(fail(AuditError::timeout("r\u00e9solution DNS de " + host)));
    }
  }

  if (!got->ok()) {
    return Result<std::vector<IpAddr>>(fail(
        AuditError::blocked("r\u00e9solution DNS impossible pour " + host + " : " + got->error().text())));
  }
  std::vector<IpAddr> unique;
  for (const auto& ip : got->value()) {
    if (std::find(unique.begin(), unique.end(), ip) == unique.end()) unique.push_back(ip);
  }
  if (unique.empty()) return Result<std::vector<IpAddr>>(fail(AuditError::blocked("aucune adresse pour " + host)));
  // Addresses are returned only after the whole list passes, so one refused address discards the
  // others too.
  for (const auto& ip : unique) {
    if (auto ok = check_ip(policy, ip); !ok) return Result<std::vector<IpAddr>>(fail(ok.error()));
  }
  return Result<std::vector<IpAddr>>(std::move(unique));
}

Result<std::vector<IpAddr>> resolve_guarded(const GuardPolicy& policy, const std::string& host, std::uint16_t port) {
  // Passing dns_timeout as the wait makes caller_limited false, so the optional is always filled
  // and can be dereferenced.
  return *resolve_guarded_within(policy, host, port, policy.dns_timeout);
}

Result<std::vector<SocketAddr>, BlockedByGuard> ResolveTask::run() && {
  auto resolved = resolve_guarded(policy_, host_, 0);
  // Only the error's text crosses into BlockedByGuard; its kind is lost here, so timeouts and
  // refusals look alike to the client.
  if (!resolved) return fail(BlockedByGuard{resolved.error().text()});
  std::vector<SocketAddr> out;
  out.reserve(resolved->size());
  for (const auto& ip : *resolved) out.push_back(SocketAddr{ip, 0});
  return out;
}

ResolveTask GuardResolver::resolve(const std::string& host) const { return ResolveTask(clone_guard_policy(policy_), host); }

ResolveTask guard_resolve(const GuardResolver& resolver, const std::string& host) { return resolver.resolve(host); }

Result<std::vector<SocketAddr>, BlockedByGuard> guard_resolve_task(ResolveTask task) { return std::move(task).run(); }

}  // namespace vx
