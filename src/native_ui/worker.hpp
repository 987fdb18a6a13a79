#pragma once
// Background jobs of the window: the audit of a site and the re-verification
// of a mission. Each runs on a detached thread with its own store connection
// and HTTP client and reports only through the worker channel.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "fetch/http_client.hpp"
#include "native_ui/channel.hpp"
#include "native_ui/model.hpp"
#include "records/result.hpp"

namespace vx::native_ui {

inline constexpr const char* BUSY_TEXT = "Audit en cours\u2026";
// The failure of a job that threw, followed by " : " and the exception's
// text when it has one.
inline constexpr const char* JOB_THREW_TEXT = "la t\u00e2che a \u00e9chou\u00e9";

struct Busy {
  std::optional<std::string> text;  // absent: the job is over
};
struct Failed {
  std::string text;
};
struct Reloaded {
  Portfolio portfolio;
};
using WorkerMessage = std::variant<Busy, Failed, Reloaded>;

using WorkerSender = Sender<WorkerMessage>;
using WorkerReceiver = Receiver<WorkerMessage>;

// Makes the client a job fetches with; the production one by default, a test
// policy in tests.
using ClientMaker = std::function<Result<HttpClient>()>;

struct JobInput {
  WorkerSender tx;
  std::filesystem::path db_path;
  std::int64_t id = 0;  // site id (audit) or mission id (verification)
  ClientMaker make_client = build_http_client;
};

// Run to the end on the calling thread; every outcome goes through `tx`:
// Busy "Audit en cours…", then Busy (none) and Reloaded, or Busy (none) and
// Failed with the failing step's text (a step that throws fails too).
void audit_worker(JobInput input);
void verify_worker(JobInput input);

// Start the job on a new detached thread. False when the system refused the
// thread; the job then reports its failure through the channel as well.
bool start_audit_job(JobInput input);
bool start_verify_job(JobInput input);

// Jobs started and not yet finished in this process.
int jobs_running();

// When jobs still run, flushes the standard streams and ends the process at
// once with `status`: a normal exit would destroy objects that the jobs are
// still using. Returns when no job runs.
void end_process_if_jobs_running(int status);

}  // namespace vx::native_ui
