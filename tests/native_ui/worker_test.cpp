// Both jobs' message sequences on a real database file, against the loopback
// test site.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "native_ui/state.hpp"
#include "native_ui/worker.hpp"
#include "support/db_fixture.hpp"
#include "product/missions.hpp"
#include "support/site_server.hpp"
#include "store/missions.hpp"
#include "store/snapshots.hpp"

namespace vx::native_ui {
namespace {

using testing_product::DbTest;
using testing_product::html_page;
using testing_product::Page;
using testing_product::SiteServer;
using testing_product::text_page;

// Takes what is queued now and does not wait for more, so call it only once the job has ended.
std::vector<WorkerMessage> drain(WorkerReceiver& rx) {
  std::vector<WorkerMessage> out;
  while (auto m = rx.try_receive()) out.push_back(std::move(*m));
  return out;
}

// Busy "Audit en cours…", Busy (none), then the closing message.
void expect_frame(const std::vector<WorkerMessage>& ms) {
  // The size comes first because the checks below index into the list. The third message is left
  // to the caller, since success and failure share the same frame.
  ASSERT_EQ(ms.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<Busy>(ms[0]));
  EXPECT_EQ(std::get<Busy>(ms[0]).text, "Audit en cours\u2026");
  ASSERT_TRUE(std::holds_alternative<Busy>(ms[1]));
  EXPECT_FALSE(std::get<Busy>(ms[1]).text.has_value());
}

class WorkerTest : public DbTest {
 protected:
  // Each test gets its own channel, so no message carries over from another. A fatal failure here
  // makes gtest skip the test body.
  void SetUp() override {
    DbTest::SetUp();
    ASSERT_TRUE(server_.ok());
    auto [tx, rx] = make_channel<WorkerMessage>();
    tx_ = std::move(tx);
    rx_ = std::move(rx);
  }

  // The id names a site for an audit and a mission for a verification. The sender is copied, so
  // tx_ stays usable, but the client maker captures the fixture: a test that starts a detached job
  // must wait for it before returning.
  JobInput input(std::int64_t id) {
    return JobInput{tx_, db_path_, id, [this]() -> Result<HttpClient> { return server_.client(); }};
  }

  SiteServer server_;
  WorkerSender tx_;
  WorkerReceiver rx_;
};

TEST_F(WorkerTest, AuditStoresASnapshotAndReloads) {
  server_.set("/", html_page("<html><head><title>Accueil</title></head><body><p>Bonjour</p></body></html>"));
  const auto id = add_site("Site", server_.origin());
  audit_worker(input(id));
  const auto ms = drain(rx_);
  expect_frame(ms);
  ASSERT_TRUE(std::holds_alternative<Reloaded>(ms[2]));
  const Portfolio& p = std::get<Reloaded>(ms[2]).portfolio;
  ASSERT_EQ(p.rows.size(), 1u);
  ASSERT_TRUE(p.rows[0].latest.has_value());
  auto snaps = list_snapshots(store_, id, 5);
  ASSERT_TRUE(snaps.ok());
  EXPECT_EQ(snaps->size(), 1u);
  // The ids agree only if the portfolio was read after the new snapshot was stored.
  EXPECT_EQ(p.rows[0].latest->id, snaps->front().id);
}

TEST_F(WorkerTest, AuditOfAnUnknownSite) {
  audit_worker(input(4242));
  const auto ms = drain(rx_);
  expect_frame(ms);
  ASSERT_TRUE(std::holds_alternative<Failed>(ms[2]));
  EXPECT_EQ(std::get<Failed>(ms[2]).text, "site 4242 introuvable");
  // The site is looked up before any request goes out.
  EXPECT_TRUE(server_.hits().empty());
}

TEST_F(WorkerTest, ProductionClientRefusesLoopbackWithoutTraffic) {
  // The page is really served at this address, so a client that did not refuse loopback would
  // reach it and show up in the hits.
  server_.set("127.0.0.1", "/", html_page("<html><title>x</title></html>"));
  const auto id = add_site("Local", "http://127.0.0.1:" + std::to_string(server_.port()));
  JobInput in = input(id);
  in.make_client = build_http_client;
  audit_worker(std::move(in));
  const auto ms = drain(rx_);
  expect_frame(ms);
  ASSERT_TRUE(std::holds_alternative<Failed>(ms[2]));
  EXPECT_FALSE(std::get<Failed>(ms[2]).text.empty());
  EXPECT_TRUE(server_.hits().empty());
  auto snaps = list_snapshots(store_, id, 5);
  ASSERT_TRUE(snaps.ok());
  EXPECT_TRUE(snaps->empty());
}

TEST_F(WorkerTest, ClientThatCannotBeBuiltIsTheFailure) {
  const auto id = add_site("Site", server_.origin());
  JobInput in = input(id);
  in.make_client = []() -> Result<HttpClient> { return fail(AuditError::fetch("pas de client")); };
  audit_worker(std::move(in));
  const auto ms = drain(rx_);
  expect_frame(ms);
  ASSERT_TRUE(std::holds_alternative<Failed>(ms[2]));
  EXPECT_NE(std::get<Failed>(ms[2]).text.find("pas de client"), std::string::npos);
}

TEST_F(WorkerTest, StoreThatCannotOpenIsTheFailure) {
  // Even a failure this early must send the whole frame, or the busy text would stay up.
  JobInput in = input(1);
  in.db_path = dir_.path();  // a folder, not a database file
  audit_worker(std::move(in));
  const auto ms = drain(rx_);
  expect_frame(ms);
  ASSERT_TRUE(std::holds_alternative<Failed>(ms[2]));
  EXPECT_TRUE(server_.hits().empty());
}

TEST_F(WorkerTest, VerificationStoresTheNewStatusAndReloads) {
  server_.set("/page", text_page(200, "ici"));
  const auto site = add_site("Site", server_.origin());
  // The mission expects status 200 at /page, which is what the server answers, so one request is
  // enough to turn it to verified.
  auto mission = insert_mission(
      store_, NewMission{site, std::nullopt, "t", "b",
                         write_expected_json(Expected{server_.origin() + "/page", 200, std::nullopt})});
  ASSERT_TRUE(mission.ok());
  verify_worker(input(*mission));
  const auto ms = drain(rx_);
  expect_frame(ms);
  ASSERT_TRUE(std::holds_alternative<Reloaded>(ms[2]));
  const Portfolio& p = std::get<Reloaded>(ms[2]).portfolio;
  ASSERT_EQ(p.missions.size(), 1u);
  EXPECT_EQ(p.missions[0].status, "verified");
  EXPECT_TRUE(p.missions[0].verify_result.has_value());
  EXPECT_EQ(server_.hits().size(), 1u);
}

TEST_F(WorkerTest, VerificationOfAnUnknownMission) {
  verify_worker(input(31));
  const auto ms = drain(rx_);
  expect_frame(ms);
  ASSERT_TRUE(std::holds_alternative<Failed>(ms[2]));
  EXPECT_EQ(std::get<Failed>(ms[2]).text, "mission 31 introuvable");
}

// Waits until no job of this process runs any more.
bool jobs_end(std::chrono::seconds limit) {
  // The count covers the whole process, not one test's jobs. The steady clock keeps the limit
  // right if the system time is changed.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (jobs_running() > 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(WorkerTest, DetachedJobsReportThroughTheChannel) {
  server_.set("/", Page{200, "text/html", "<html><title>Lent</title></html>", "", 300});
  const auto id = add_site("Site", server_.origin());
  ASSERT_TRUE(start_audit_job(input(id)));
  ASSERT_TRUE(start_audit_job(input(id)));  // two at once, each with its own connection
  // Holds because the slow page keeps the jobs alive, and needs a job to be counted by the time
  // its start returns.
  EXPECT_GT(jobs_running(), 0);
  ASSERT_TRUE(jobs_end(std::chrono::seconds(60)));
  const auto ms = drain(rx_);
  // Three messages from each of two jobs. Their order between the jobs is not fixed, so
  // expect_frame cannot be used and only the closing messages are counted.
  ASSERT_EQ(ms.size(), 6u);
  int reloaded = 0;
  for (const auto& m : ms) reloaded += std::holds_alternative<Reloaded>(m) ? 1 : 0;
  EXPECT_EQ(reloaded, 2);
  auto snaps = list_snapshots(store_, id, 5);
  ASSERT_TRUE(snaps.ok());
  EXPECT_EQ(snaps->size(), 2u);
}

// A job whose step throws ends as its failure, on its own thread, and the
// window applies it as any other: no busy text, the failure's notice.
TEST_F(WorkerTest, JobThatThrowsEndsAsItsFailure) {
  struct Case {
    const char* name;
    ClientMaker maker;
    const char* text;
  };
  // The notice is a fixed phrase followed by the exception's what(); the thrown 42 has none, so
  // the phrase stands alone. An exception that left the thread would end the whole process.
  const Case cases[] = {
      {"standard exception", []() -> Result<HttpClient> { throw std::runtime_error("r\u00e9seau coup\u00e9"); },
       "la t\u00e2che a \u00e9chou\u00e9 : r\u00e9seau coup\u00e9"},
      {"out of memory", []() -> Result<HttpClient> { throw std::bad_alloc(); },
       "la t\u00e2che a \u00e9chou\u00e9 : std::bad_alloc"},
      {"anything else", []() -> Result<HttpClient> { throw 42; }, "la t\u00e2che a \u00e9chou\u00e9"},
  };
  const auto id = add_site("Site", server_.origin());
  for (const Case& c : cases) {
    // A new state for each case brings its own channel and no notice left from the case before.
    NativeApp app = create_app_state(db_path_);
    ASSERT_TRUE(start_audit_job(JobInput{app.tx, db_path_, id, c.maker})) << c.name;
    ASSERT_TRUE(jobs_end(std::chrono::seconds(60))) << c.name;
    // No time passes in this update, so the notice must still have its full duration below.
    update(app, 0.0f);
    EXPECT_FALSE(app.status.has_value()) << c.name;
    EXPECT_EQ(app.toast, std::optional<std::string>(c.text)) << c.name;
    EXPECT_FLOAT_EQ(app.toast_secs, NOTICE_JOB_SECS) << c.name;
  }
  EXPECT_TRUE(server_.hits().empty());
}

TEST_F(WorkerTest, JobOutlivingTheWindowDropsItsMessages) {
  server_.set("/", Page{200, "text/html", "<html><title>Lent</title></html>", "", 300});
  const auto id = add_site("Site", server_.origin());
  ASSERT_TRUE(start_verify_job(input(999)));
  ASSERT_TRUE(start_audit_job(input(id)));
  { WorkerReceiver gone = std::move(rx_); }
  ASSERT_TRUE(jobs_end(std::chrono::seconds(60)));
  // With the receiver gone, a send returns false. The snapshot count below shows that this does
  // not stop a job halfway.
  EXPECT_FALSE(tx_.send(Busy{std::nullopt}));
  // The audit itself still ran to its end.
  auto snaps = list_snapshots(store_, id, 5);
  ASSERT_TRUE(snaps.ok());
  EXPECT_EQ(snaps->size(), 1u);
}

}  // namespace
}  // namespace vx::native_ui

namespace vx::native_ui {
namespace {

// Starts an audit that waits on a slow page, lets the window's end of the
// channel go, then leaves as the window does on close.
void close_while_a_job_runs() {
  // Runs in the death test's child process. Exit status 3 means the set-up failed, 4 that the call
  // meant to end the process returned, and 0 is the expected end.
  SiteServer server;
  server.set("/", Page{200, "text/html", "<html><title>Lent</title></html>", "", 30000});
  testing_product::TempDir dir;
  const auto db = dir.path() / "vantorix.db";
  {
    auto store = open_store(db.string());
    if (!store.ok()) std::exit(3);
    if (!insert_site(*store, "Lent", server.origin(), {}).ok()) std::exit(3);
  }
  auto [tx, rx] = make_channel<WorkerMessage>();
  // The site inserted above is the first in a new database, hence id 1. The server is captured by
  // reference, which holds because this function never returns.
  start_audit_job(JobInput{tx, db, 1, [&server]() -> Result<HttpClient> { return server.client(); }});
  // Wait for the request to be under way.
  while (server.hits().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  { WorkerReceiver gone = std::move(rx); }
  std::cout << "fin";
  // The process ends without destructors: the folder goes now (the job
  // waits on the server and keeps its open file).
  std::error_code ignored;
  // The error code overload does not throw on a failed removal, so clean-up cannot change the exit
  // status.
  std::filesystem::remove_all(dir.path(), ignored);
  end_process_if_jobs_running(0);
  std::exit(4);
}

TEST(JobsAtExit, TheProcessEndsWithoutWaitingForARunningJob) {
  // This style runs the test binary afresh for the child. A plain fork copies only the calling
  // thread, which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(close_while_a_job_runs(), ::testing::ExitedWithCode(0), "");
  // With no job running it returns.
  end_process_if_jobs_running(5);
}

}  // namespace
}  // namespace vx::native_ui
