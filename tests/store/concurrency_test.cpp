// Several connections writing one file at once: threads of this process and
// two child processes (this test binary started again with a filter).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/page_obs.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"
#include "store_fixture.hpp"

extern char** environ;

namespace vx {
namespace {

// With six writers, four threads and two processes, the final checks expect 6 * 20 = 120 sites and
// 120 * 6 = 720 page rows.
constexpr int kSavesPerWriter = 20;
constexpr int kPagesPerSave = 6;
constexpr int kThreads = 4;
constexpr int kProcesses = 2;
constexpr const char* kChildDbVar = "VX_STORE_CHILD_DB";
constexpr const char* kChildTagVar = "VX_STORE_CHILD_TAG";

std::string origin_of(const std::string& tag, int i) { return "https://" + tag + "-" + std::to_string(i) + ".example"; }

// Polls up to 2000 times with 5 ms between looks, so about ten seconds at least. It then gives up
// with false, so that a missing start file cannot hang a thread or a child for good.
bool wait_for_file(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// One writer: opens its own connection, adds sites and saves a snapshot with
// its pages for each; every fifth round also tries a save that must fail.
// Returns the failures that should not have happened.
std::vector<std::string> run_writer(const std::string& db, const std::string& tag) {
  // Faults are gathered as text, not asserted here, because this runs both on threads and in a
  // child process; the caller decides where to report them.
  std::vector<std::string> faults;
  auto opened = open_store(db);
  if (!opened) return {"open: " + opened.error().text()};
  Store store = std::move(*opened);
  for (int i = 0; i < kSavesPerWriter; ++i) {
    const std::string origin = origin_of(tag, i);
    auto site = insert_site(store, tag, origin, {"/a", "/b"});
    if (!site) {
      faults.push_back("insert_site: " + site.error().text());
      // Without a site id there is nothing to attach a snapshot to, so the round ends here and the
      // next one goes on.
      continue;
    }
    std::vector<PageObs> pages;
    for (int j = 0; j < kPagesPerSave; ++j) {
      // The URLs run from /p0 to /p5 under this writer's own origin, so the final check can tell
      // whose pages a snapshot holds and in which order.
      pages.push_back(PageObs{origin + "/p" + std::to_string(j), 200, "T", "H", j, j,
                              {Claim{"k", std::to_string(i), "e", origin}}});
    }
    auto saved = save_snapshot(store, site->id, testing::sample_report(origin + "/"), pages);
    if (!saved) faults.push_back("save_snapshot: " + saved.error().text());
    // Rounds 0, 5, 10 and 15 also try site -1, which the foreign key refuses. The same connection
    // then goes on with good saves, and the exact row count at the end would show pages left
    // behind by a refused one.
    if (i % 5 == 0) {
      auto refused = save_snapshot(store, -1, testing::sample_report(), pages);
      if (refused.ok()) {
        faults.push_back("save for a missing site succeeded");
      } else if (refused.error().text() != "database: FOREIGN KEY constraint failed") {
        // Any other failure counts as a fault too: a lock error here would mean that the writers
        // got in each other's way.
        faults.push_back("refused save: " + refused.error().text());
      }
    }
  }
  return faults;
}

// The child side: runs only when started by the test below.
TEST(StoreConcurrencyChild, Writer) {
  const char* db = std::getenv(kChildDbVar);
  const char* tag = std::getenv(kChildTagVar);
  if (db == nullptr || tag == nullptr) GTEST_SKIP() << "started by StoreConcurrency only";
  // Children start before the file exists and wait here, so that they begin writing together with
  // the parent's threads.
  ASSERT_TRUE(wait_for_file(std::string(db) + ".go"));
  const auto faults = run_writer(db, tag);
  for (const auto& f : faults) ADD_FAILURE() << f;
}

// Starts this binary again with the parent's environment plus the two variables. Returns the
// child's pid, which the caller must wait for, or -1 if the start failed.
pid_t spawn_child(const std::string& db, const std::string& tag) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(kChildDbVar) + "=" + db);
  env_text.push_back(std::string(kChildTagVar) + "=" + tag);
  // Pointers are taken only once env_text is complete. A later push_back could move the strings
  // and leave these pointers dangling.
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // Without the filter the child would also run the parent test below and start children of its
  // own.
  std::string filter = "--gtest_filter=StoreConcurrencyChild.Writer";
  std::string quiet = "--gtest_brief=1";
  char* argv[] = {self.data(), filter.data(), quiet.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns an error number and 0 on success; any error becomes -1, which the caller's
  // check for a positive pid catches.
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

TEST(StoreConcurrency, ThreadsAndProcessesWriteOneFileWithoutLoss) {
  testing::TempDir dir;
  const std::string db = dir.file("shared.db");

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = spawn_child(db, "proc" + std::to_string(p));
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }

  // Guards faults while the reader and the writers run. The main thread reads the list without it,
  // but only after joining them all.
  std::mutex faults_mutex;
  std::vector<std::string> faults;
  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};

  // A reader that must never see a snapshot without all its pages.
  std::thread reader([&] {
    if (!wait_for_file(db + ".go")) return;
    auto opened = open_store(db);
    if (!opened) {
      std::lock_guard lock(faults_mutex);
      faults.push_back("reader open: " + opened.error().text());
      return;
    }
    // Reads while the writers run, then once more after they are done, so that
    // a reader that was slow to start still looks at every snapshot.
    for (bool last = false; !last;) {
      // The flag is read before the pass. Read afterwards, it could turn false just after the
      // sites were listed, and the loop would end without a look at the final state.
      last = !writing.load();
      auto sites = list_sites(*opened);
      if (!sites) {
        std::lock_guard lock(faults_mutex);
        faults.push_back("list_sites: " + sites.error().text());
        continue;
      }
      for (const Site& site : *sites) {
        auto snaps = list_snapshots(*opened, site.id, 1);
        // A site without a snapshot is normal here, as the writer inserts the site and saves its
        // snapshot in two separate calls.
        if (!snaps || snaps->empty()) continue;
        auto pages = load_page_obs(*opened, (*snaps)[0].id);
        ++reads;
        // Fewer than six pages would mean that the snapshot row became visible before its pages
        // did.
        if (!pages || pages->size() != static_cast<std::size_t>(kPagesPerSave)) {
          std::lock_guard lock(faults_mutex);
          faults.push_back("snapshot " + std::to_string((*snaps)[0].id) + " seen with " +
                           (pages ? std::to_string(pages->size()) + " pages" : pages.error().text()));
        }
      }
    }
  });

  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, since the loop changes it while the threads are starting.
    writers.emplace_back([&, t] {
      if (!wait_for_file(db + ".go")) return;
      // The writer runs without the lock and takes it only to merge its faults, so the threads
      // really do write in parallel.
      auto f = run_writer(db, "thread" + std::to_string(t));
      std::lock_guard lock(faults_mutex);
      faults.insert(faults.end(), f.begin(), f.end());
    });
  }
  std::ofstream(db + ".go") << "go";

  for (auto& w : writers) w.join();
  for (pid_t pid : children) {
    int status = 0;
    // A child's faults reach this process only as a non-zero exit status, since its own test run
    // fails on them.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child writer failed, status " << status;
  }
  // Cleared only after the threads are joined and the children have exited, so the reader's last
  // pass covers finished work.
  writing = false;
  reader.join();

  for (const auto& f : faults) ADD_FAILURE() << f;
  // Also catches a reader that gave up waiting for the start file, which it does without recording
  // a fault.
  EXPECT_GT(reads.load(), 0);

  // Every save landed whole: one snapshot per site, each with its own pages.
  auto opened = open_store(db);
  ASSERT_TRUE(opened.ok());
  Store& store = *opened;
  auto sites = list_sites(store);
  ASSERT_TRUE(sites.ok());
  EXPECT_EQ(sites->size(), static_cast<std::size_t>((kThreads + kProcesses) * kSavesPerWriter));
  for (const Site& site : *sites) {
    auto snaps = list_snapshots(store, site.id, 10);
    ASSERT_TRUE(snaps.ok());
    ASSERT_EQ(snaps->size(), 1u) << site.origin;
    auto loaded = load_snapshot(store, site.id, std::nullopt);
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    EXPECT_EQ(loaded->report.url, site.origin + "/");
    auto pages = load_page_obs(store, (*snaps)[0].id);
    ASSERT_TRUE(pages.ok());
    ASSERT_EQ(pages->size(), static_cast<std::size_t>(kPagesPerSave)) << site.origin;
    for (int j = 0; j < kPagesPerSave; ++j) {
      EXPECT_EQ((*pages)[static_cast<std::size_t>(j)].url, site.origin + "/p" + std::to_string(j));
    }
  }
  // Counts the whole table, so it also finds page rows that belong to none of the snapshots
  // checked above.
  auto st = Statement::prepare(store, "SELECT count(*) FROM page_obs");
  ASSERT_TRUE(st.ok() && *st->step());
  EXPECT_EQ(*st->column_i64(0), (kThreads + kProcesses) * kSavesPerWriter * kPagesPerSave);
}

}  // namespace
}  // namespace vx
