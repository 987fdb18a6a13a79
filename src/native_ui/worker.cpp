#include "native_ui/worker.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "product/site_audit.hpp"
#include "product/verify.hpp"
#include "records/error.hpp"
#include "store/paths.hpp"
#include "store/store.hpp"

namespace vx::native_ui {

namespace {

// Trivially destructible, so that detached jobs may still touch it while the
// process is ending.
std::atomic<int> g_jobs_running{0};

// The failure text of a job that threw.
std::string thrown_text(std::exception_ptr thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return std::string(JOB_THREW_TEXT) + " : " + e.what();
  } catch (...) {
    return JOB_THREW_TEXT;
  }
}

// The common frame of both jobs: busy text, store, client, the job's own
// steps, portfolio reload, then the closing messages. A step that throws
// ends the job as a failure like any other.
template <class Steps>
void run_job(JobInput& in, Steps&& steps) {
  in.tx.send(Busy{std::string(BUSY_TEXT)});
  auto outcome = [&]() -> Result<Portfolio> {
    try {
      auto store = open_store(db_path_text(in.db_path));
      if (!store) return fail(std::move(store).error());
      auto client = in.make_client ? in.make_client() : build_http_client();
      if (!client) return fail(std::move(client).error());
      if (Status<> st = steps(*store, *client); !st) return fail(std::move(st).error());
      return load_portfolio(*store);
    } catch (...) {
      return fail(AuditError::message(thrown_text(std::current_exception())));
    }
  }();
  in.tx.send(Busy{std::nullopt});
  if (outcome) {
    in.tx.send(Reloaded{std::move(*outcome)});
  } else {
    in.tx.send(Failed{outcome.error().text()});
  }
}


bool start_job(JobInput input, void (*worker)(JobInput)) {
  // Counted before the thread exists, so that a close right after the click
  // already sees the job.
  g_jobs_running.fetch_add(1);
  WorkerSender tx = input.tx;
  try {
    std::thread([worker, in = std::move(input)]() mutable {
      try {
        worker(std::move(in));
      } catch (...) {
        // The job reports its own failures; nothing may end the process.
      }
      g_jobs_running.fetch_sub(1);
    }).detach();
    return true;
  } catch (const std::system_error& e) {
    g_jobs_running.fetch_sub(1);
    tx.send(Failed{std::string("impossible de lancer la t\u00e2che : ") + e.what()});
    return false;
  }
}

}  // namespace

void audit_worker(JobInput input) {
  run_job(input, [&](Store& store, const HttpClient& client) -> Status<> {
    auto outcome = audit_site_by_id(store, client, input.id);
    if (!outcome) return fail(std::move(outcome).error());
    return {};
  });
}

void verify_worker(JobInput input) {
  run_job(input, [&](Store& store, const HttpClient& client) -> Status<> {
    auto outcome = verify_mission_by_id(store, client, input.id);
    if (!outcome) return fail(std::move(outcome).error());
    return {};
  });
}

bool start_audit_job(JobInput input) { return start_job(std::move(input), audit_worker); }
bool start_verify_job(JobInput input) { return start_job(std::move(input), verify_worker); }

int jobs_running() { return g_jobs_running.load(); }

void end_process_if_jobs_running(int status) {
  if (jobs_running() == 0) return;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace vx::native_ui
